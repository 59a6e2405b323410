// The per-processor record and the processor table.
#pragma once

#include <typedefs.h>
#include <atomic.h>
#include <synch/spinlock.h>
#include <arch/context.h>
#include <arch/cpu.h>
#include <adt/list.h>
#include <proc/scheduler.h>

struct thread_t;

struct cpu_t {
	irq_spinlock_t lock;  // idle, the cycle counters, needs_relink, fpu_owner
	context_t saved_context;
	atomic_t nrdy;
	runq_t rq[RQ_COUNT];  // index 0 is the highest priority
	uint64_t needs_relink;
	irq_spinlock_t timeoutlock;
	link_t timeout_active_head;  // armed timeouts, as expiry deltas
	uint64_t missed_clock_ticks;
	bool idle;
	uint64_t last_cycle;
	uint64_t idle_cycles;
	uint64_t busy_cycles;
	uint32_t id;
	bool active;
	bool tlb_active;
	uint16_t frequency_mhz;
	uint32_t delay_loop_const;
	cpu_arch_t arch;
	thread_t *fpu_owner;
	uintptr_t stack;  // this processor's own kernel stack, for the scheduler
};

extern cpu_t *cpus;

void cpu_init();
void cpu_list();
void cpu_idle_end();
void calibrate_delay_loop();
