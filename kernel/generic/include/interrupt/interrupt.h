// The exception table: named handlers with statistics, and the dispatcher traps go through.
#pragma once

#include <typedefs.h>
#include <synch/spinlock.h>
#include <arch/interrupt.h>

struct thread_t;

struct exc_table_t {
	const char *name;
	bool hot;
	iroutine_t handler;
	uint64_t cycles;
	uint64_t count;
};

extern exc_table_t exc_table[IVT_ITEMS];
extern irq_spinlock_t exctbl_lock;

void exc_init();
iroutine_t exc_register(unsigned int n, const char *name, bool hot, iroutine_t handler);
extern "C" void exc_dispatch(unsigned int n, istate_t *istate);
void exc_undef(unsigned int n, istate_t *istate);

// Kills the current task with a report when istate came from user space; returns otherwise.
void fault_if_from_uspace(istate_t *istate, const char *fmt, ...)
    __attribute__((format(__printf__, 2, 3)));

istate_t *istate_get(thread_t *thread);
