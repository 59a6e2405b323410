// Queueing a ready thread: the part of thread_ready that runs with interrupts disabled, inline
// for the wake-ups and the scheduler, which have them disabled already.
#pragma once

#include <cpu.h>
#include <debug.h>
#include <proc/scheduler.h>
#include <proc/thread.h>
#include <the.h>

// Puts a thread on the run queue its priority gives it, with interrupts disabled from start to
// end on the one processor. The steps take the thread's lock, pass it to the queue's lock and
// release that; nothing else can run in between, so what those would add to the preemption count
// and take from it again shows nowhere, and of the lock operations only their checks are made.
[[gnu::always_inline]] static inline void ready_irq_disabled(thread_t *thread)
{
	ASSERT(thread->state != Ready);

	int i = (thread->priority < RQ_COUNT - 1) ? ++thread->priority : thread->priority;

	cpu_t *cpu = CPU;
	if (thread->flags & THREAD_FLAG_WIRED) {
		ASSERT(thread->cpu != NULL);
		cpu = thread->cpu;
	}
	thread->state = Ready;

	runq_t *rq = &cpu->rq[i];
	IRQ_SPINLOCK_CHECK(!rq->lock.guard);
	list_append(&thread->rq_link, &rq->rq_head);
	rq->n++;
	nrdy_add_irq_disabled(&nrdy, 1);
	nrdy_add_irq_disabled(&cpu->nrdy, 1);
}

// thread_ready for a caller that has interrupts disabled already: the same, without saving and
// restoring the interrupt level.
[[gnu::always_inline]] static inline void thread_ready_irq_disabled(thread_t *thread)
{
	IRQ_SPINLOCK_CHECK(interrupts_disabled());
	IRQ_SPINLOCK_CHECK(!thread->lock.guard);
	ready_irq_disabled(thread);
}
