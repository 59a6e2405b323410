// The scheduler: sixteen priority run queues per processor, quanta, relinking, lazy FPU.
#pragma once

#include <typedefs.h>
#include <adt/list.h>
#include <atomic.h>
#include <synch/spinlock.h>

#define RQ_COUNT 16
#define NEEDS_RELINK_MAX 100

struct slab_cache_t;

struct runq_t {
	irq_spinlock_t lock;
	link_t rq_head;  // threads through thread_t::rq_link
	size_t n;
};

// Ready threads on all processors.
extern atomic_t nrdy;
extern slab_cache_t *fpu_context_slab;

void scheduler_init();
void scheduler();
[[noreturn]] void scheduler_separated_stack();
void scheduler_fpu_lazy_request();
void sched_print_list();

// Platform hooks around a switch.
void after_thread_ran_arch();
void before_task_runs_arch();
void before_thread_runs_arch();
