// The scheduler. It runs on each processor's own stack, so that the outgoing thread's stack is
// never in use while the thread is disposed of.
#include <proc/scheduler.h>
#include <mm/as.h>
#include <proc/task.h>
#include <proc/thread.h>
#include <arch/asm.h>
#include <arch/context.h>
#include <arch/cycle.h>
#include <arch/fpu_context.h>
#include <config.h>
#include <cpu.h>
#include <debug.h>
#include <debug/stacktrace.h>
#include <main/halt.h>
#include <mm/slab.h>
#include <panic.h>
#include <print.h>
#include <the.h>
#include <time/delay.h>

void scheduler_init()
{
}

void scheduler_fpu_lazy_request()
{
	// The fp_disabled trap runs its handler with interrupts enabled; the hand-over of the unit
	// must not be interrupted by a switch that would disable it again halfway.
	for (;;) {
		ipl_t ipl = interrupts_disable();
		fpu_enable();
		irq_spinlock_lock(&CPU->lock, false);

		if (CPU->fpu_owner != nullptr) {
			thread_t *owner = CPU->fpu_owner;
			irq_spinlock_lock(&owner->lock, false);
			fpu_context_save(owner->saved_fpu_context);
			owner->fpu_context_engaged = 0;
			irq_spinlock_unlock(&owner->lock, false);
			CPU->fpu_owner = nullptr;
		}

		irq_spinlock_lock(&THREAD->lock, false);
		if (THREAD->fpu_context_exists) {
			fpu_context_restore(THREAD->saved_fpu_context);
		} else if (THREAD->saved_fpu_context == nullptr) {
			// The allocation may sleep; the unit may have changed hands meanwhile.
			irq_spinlock_unlock(&THREAD->lock, false);
			irq_spinlock_unlock(&CPU->lock, false);
			interrupts_restore(ipl);
			THREAD->saved_fpu_context =
			    static_cast<fpu_context_t *>(slab_alloc(fpu_context_slab, 0));
			continue;
		} else {
			fpu_init();
			THREAD->fpu_context_exists = 1;
		}

		CPU->fpu_owner = THREAD;
		THREAD->fpu_context_engaged = 1;
		irq_spinlock_unlock(&THREAD->lock, false);
		irq_spinlock_unlock(&CPU->lock, false);
		interrupts_restore(ipl);
		return;
	}
}

static thread_t *find_best_thread()
{
	ASSERT(CPU != NULL);

	for (;;) {
		if (atomic_get(&CPU->nrdy) == 0) {
			// Nothing to do: let an interrupt in to make something ready. The exception
			// dispatch clears idle and accounts the idle time.
			irq_spinlock_lock(&CPU->lock, false);
			CPU->idle = true;
			irq_spinlock_unlock(&CPU->lock, false);
			interrupts_enable();
			cpu_sleep();
			interrupts_disable();
			continue;
		}

		for (unsigned i = 0; i < RQ_COUNT; i++) {
			irq_spinlock_lock(&CPU->rq[i].lock, false);
			if (CPU->rq[i].n == 0) {
				irq_spinlock_unlock(&CPU->rq[i].lock, false);
				continue;
			}

			atomic_dec(&CPU->nrdy);
			atomic_dec(&nrdy);
			CPU->rq[i].n--;

			thread_t *thread = list_get_instance(CPU->rq[i].rq_head.next, thread_t, rq_link);
			list_remove(&thread->rq_link);

			irq_spinlock_pass(&CPU->rq[i].lock, &thread->lock);
			thread->cpu = CPU;
			thread->ticks = i + 1;
			thread->priority = static_cast<int32_t>(i);
			thread->flags &= ~THREAD_FLAG_STOLEN;
			irq_spinlock_unlock(&thread->lock, false);
			return thread;
		}
	}
}

// Lifts every queue below start one level up, at most once per NEEDS_RELINK_MAX ticks.
static void relink_rq(int start)
{
	irq_spinlock_lock(&CPU->lock, false);
	if (CPU->needs_relink > NEEDS_RELINK_MAX) {
		for (int i = start; i < RQ_COUNT - 1; i++) {
			link_t head;
			list_initialize(&head);

			irq_spinlock_lock(&CPU->rq[i + 1].lock, false);
			list_concat(&head, &CPU->rq[i + 1].rq_head);
			size_t n = CPU->rq[i + 1].n;
			CPU->rq[i + 1].n = 0;
			irq_spinlock_unlock(&CPU->rq[i + 1].lock, false);

			irq_spinlock_lock(&CPU->rq[i].lock, false);
			list_concat(&CPU->rq[i].rq_head, &head);
			CPU->rq[i].n += n;
			irq_spinlock_unlock(&CPU->rq[i].lock, false);
		}
		CPU->needs_relink = 0;
	}
	irq_spinlock_unlock(&CPU->lock, false);
}

void scheduler()
{
	ASSERT(CPU != NULL);
	ipl_t ipl = interrupts_disable();

	if (haltstate)
		halt();

	if (THREAD) {
		irq_spinlock_lock(&THREAD->lock, false);
		THREAD->kcycles += get_cycle() - THREAD->last_cycle;

		if (!context_save_arch(&THREAD->saved_context)) {
			// Resumed: the scheduler switched back to this thread, locked.
			THREAD->last_cycle = get_cycle();
			irq_spinlock_unlock(&THREAD->lock, false);
			interrupts_restore(THREAD->saved_context.ipl);
			return;
		}
		THREAD->saved_context.ipl = ipl;
	}

	// Continue on the processor's own stack; the thread's lock stays held across the switch.
	the_copy(THE, reinterpret_cast<the_t *>(CPU->stack));
	context_save_arch(&CPU->saved_context);
	context_set(&CPU->saved_context, reinterpret_cast<uintptr_t>(scheduler_separated_stack),
	    CPU->stack, STACK_SIZE);
	context_restore_arch(&CPU->saved_context);
}

// Puts the thread that just left the processor where its state says it belongs.
static void dispose_of_thread(thread_t *thread)
{
	after_thread_ran_arch();

	switch (thread->state) {
	case Running:
		irq_spinlock_unlock(&thread->lock, false);
		thread_ready(thread);
		break;
	case Sleeping:
		// Queue 0 when it wakes; its wait queue was left locked by the sleeping path.
		thread->priority = -1;
		irq_spinlock_unlock(&thread->sleep_queue->lock, false);
		irq_spinlock_unlock(&thread->lock, false);
		break;
	case Exiting:
		for (;;) {
			if (thread->detached) {
				thread_destroy(thread, false);
				break;
			}
			if (irq_spinlock_trylock(&thread->join_wq.lock)) {
				_waitq_wakeup_unsafe(&thread->join_wq, WAKEUP_FIRST);
				irq_spinlock_unlock(&thread->join_wq.lock, false);
				thread->state = Lingering;
				irq_spinlock_unlock(&thread->lock, false);
				break;
			}
			// A joiner holds the queue; it may detach the thread meanwhile.
			irq_spinlock_unlock(&thread->lock, false);
			delay(100);
			irq_spinlock_lock(&thread->lock, false);
		}
		break;
	default:
		panic("tid%lu: unexpected state %s.", thread->tid, thread_states[thread->state]);
	}
}

void scheduler_separated_stack()
{
	task_t *old_task = TASK;
	as_t *old_as = AS;

	ASSERT((!THREAD) || (irq_spinlock_locked(&THREAD->lock)));
	ASSERT(CPU != NULL);

	if (old_task)
		task_hold(old_task);
	if (old_as)
		as_hold(old_as);

	if (THREAD) {
		dispose_of_thread(THREAD);
		THREAD = nullptr;
	}

	THREAD = find_best_thread();

	irq_spinlock_lock(&THREAD->lock, false);
	int priority = THREAD->priority;
	irq_spinlock_unlock(&THREAD->lock, false);
	relink_rq(priority);

	if (TASK != THREAD->task) {
		// Two tasks may share an address space: then nothing is switched.
		as_t *new_as = THREAD->task->as;
		if (new_as && old_as != new_as)
			as_switch(old_as, new_as);
		TASK = THREAD->task;
		before_task_runs_arch();
	}

	if (old_task)
		task_release(old_task);
	if (old_as)
		as_release(old_as);

	irq_spinlock_lock(&THREAD->lock, false);
	THREAD->state = Running;
	before_thread_runs_arch();

	if (CPU->fpu_owner == THREAD)
		fpu_enable();
	else
		fpu_disable();

	if (THREAD->btrace) {
		if (THREAD->udebug.uspace_state != nullptr) {
			printf("Thread %lu stack trace:\n", THREAD->tid);
			stack_trace_istate(THREAD->udebug.uspace_state);
		}
		THREAD->btrace = false;
	}

	the_copy(THE, reinterpret_cast<the_t *>(THREAD->kstack));
	context_restore_arch(&THREAD->saved_context);
}

void sched_print_list()
{
	for (unsigned cpu = 0; cpu < config.cpu_count; cpu++) {
		if (!cpus[cpu].active)
			continue;

		irq_spinlock_lock(&cpus[cpu].lock, true);
		printf("cpu%u: address=%p, nrdy=%lu, needs_relink=%zu\n", cpus[cpu].id,
		    static_cast<void *>(&cpus[cpu]), atomic_get(&cpus[cpu].nrdy),
		    static_cast<size_t>(cpus[cpu].needs_relink));

		for (unsigned i = 0; i < RQ_COUNT; i++) {
			irq_spinlock_lock(&cpus[cpu].rq[i].lock, false);
			if (list_empty(&cpus[cpu].rq[i].rq_head)) {
				irq_spinlock_unlock(&cpus[cpu].rq[i].lock, false);
				continue;
			}
			printf("\trq[%u]: ", i);
			for (link_t *cur = cpus[cpu].rq[i].rq_head.next;
			     cur != &cpus[cpu].rq[i].rq_head; cur = cur->next) {
				thread_t *t = list_get_instance(cur, thread_t, rq_link);
				printf("%lu(%s) ", t->tid, thread_states[t->state]);
			}
			printf("\n");
			irq_spinlock_unlock(&cpus[cpu].rq[i].lock, false);
		}
		irq_spinlock_unlock(&cpus[cpu].lock, true);
	}
}
