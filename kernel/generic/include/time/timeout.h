// One-shot time-outs kept per processor in a list of expiry deltas.
#pragma once

#include <typedefs.h>
#include <adt/list.h>
#include <synch/spinlock.h>

struct cpu_t;

using timeout_handler_t = void (*)(void *arg);

struct timeout_t {
	irq_spinlock_t lock;
	link_t link;     // in the processor's timeout_active_head
	uint64_t ticks;  // while armed: ticks after the preceding element
	timeout_handler_t handler;
	void *arg;
	cpu_t *cpu;  // processor whose list holds it; null when not armed
};

void timeout_init();
void timeout_initialize(timeout_t *timeout);
void timeout_reinitialize(timeout_t *timeout);
void timeout_register(timeout_t *timeout, uint64_t time, timeout_handler_t handler, void *arg);
bool timeout_unregister(timeout_t *timeout);
