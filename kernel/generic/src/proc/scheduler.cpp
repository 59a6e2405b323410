// The scheduler. A thread that goes on existing is switched away from directly on its own stack:
// one processor runs it, so nothing else can touch that stack until the switch is done. A thread
// that exits, and a processor without a thread, go through the processor's own stack, since the
// outgoing stack may be freed while the thread is disposed of.
#include <proc/scheduler.h>
#include <mm/as.h>
#include <proc/task.h>
#include <proc/thread.h>
#include <proc/thread_ready.h>
#include <arch/asm.h>
#include <arch/proc/scheduler.h>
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

// Takes the best ready thread off the run queues; idles until there is one. *priority is its
// queue. The thread is returned locked in the sense of irq_spinlock_brief: interrupts stay off
// and nothing else runs until it runs, and then it goes on without a release.
[[gnu::always_inline]] static inline thread_t *find_best_thread(int *priority)
{
	// The processor record, once: every lock operation below is a compiler barrier that
	// would reload it from THE.
	cpu_t *cpu = CPU;
	ASSERT(cpu != NULL);

	for (;;) {
		if (atomic_get(&cpu->nrdy) == 0) {
			// Nothing to do: let an interrupt in to make something ready. The exception
			// dispatch clears idle and accounts the idle time.
			irq_spinlock_lock(&cpu->lock, false);
			cpu->idle = true;
			irq_spinlock_unlock(&cpu->lock, false);
			interrupts_enable();
			cpu_sleep();
			interrupts_disable();
			continue;
		}

		for (unsigned i = 0; i < RQ_COUNT; i++) {
			runq_t *rq = &cpu->rq[i];
			// Interrupts are off, and so on the one processor nothing can fill a queue
			// meanwhile: an empty one is passed over without taking its lock.
			if (rq->n == 0)
				continue;

			// The queue's lock would be taken here and passed to the thread's lock,
			// held into the switch: with nothing else running meanwhile, only their
			// checks are left.
			IRQ_SPINLOCK_CHECK(interrupts_disabled());
			IRQ_SPINLOCK_CHECK(!rq->lock.guard);
			nrdy_add_irq_disabled(&cpu->nrdy, -1);
			nrdy_add_irq_disabled(&nrdy, -1);
			rq->n--;

			thread_t *thread = list_get_instance(rq->rq_head.next, thread_t, rq_link);
			list_remove(&thread->rq_link);

			IRQ_SPINLOCK_CHECK(!thread->lock.guard);
			thread->cpu = cpu;
			thread->ticks = i + 1;
			thread->priority = static_cast<int32_t>(i);
			thread->flags &= ~THREAD_FLAG_STOLEN;
			*priority = static_cast<int>(i);
			return thread;
		}
	}
}

static void relink_rq_now(cpu_t *cpu, int start);

// Lifts every queue below start one level up, at most once per NEEDS_RELINK_MAX ticks.
[[gnu::always_inline]] static inline void relink_rq(int start)
{
	cpu_t *cpu = CPU;
	// Interrupts are off and the count only grows under them: the common case needs no lock.
	if (cpu->needs_relink > NEEDS_RELINK_MAX) [[unlikely]]
		relink_rq_now(cpu, start);
}

static void relink_rq_now(cpu_t *cpu, int start)
{
	irq_spinlock_lock(&cpu->lock, false);
	if (cpu->needs_relink > NEEDS_RELINK_MAX) {
		for (int i = start; i < RQ_COUNT - 1; i++) {
			link_t head;
			list_initialize(&head);

			irq_spinlock_lock(&cpu->rq[i + 1].lock, false);
			list_concat(&head, &cpu->rq[i + 1].rq_head);
			size_t n = cpu->rq[i + 1].n;
			cpu->rq[i + 1].n = 0;
			irq_spinlock_unlock(&cpu->rq[i + 1].lock, false);

			irq_spinlock_lock(&cpu->rq[i].lock, false);
			list_concat(&cpu->rq[i].rq_head, &head);
			cpu->rq[i].n += n;
			irq_spinlock_unlock(&cpu->rq[i].lock, false);
		}
		cpu->needs_relink = 0;
	}
	irq_spinlock_unlock(&cpu->lock, false);
}

[[gnu::always_inline]] static inline void dispose_of_thread(thread_t *thread);

// Makes the best ready thread current and gets it ready to run: its address space, its state, the
// FPU. Returns it locked, as find_best_thread does.
[[gnu::always_inline]] static inline thread_t *take_next_thread()
{
	cpu_t *cpu = CPU;
	int priority;
	thread_t *next = find_best_thread(&priority);
	THREAD = next;
	relink_rq(priority);

	if (TASK != next->task) {
		// Two tasks may share an address space: then nothing is switched.
		as_t *new_as = next->task->as;
		if (new_as && AS != new_as)
			as_switch(AS, new_as);
		TASK = next->task;
		before_task_runs_arch();
	}

	next->state = Running;
	before_thread_runs_arch(next);

	if (cpu->fpu_owner == next)
		fpu_enable();
	else
		fpu_disable();

	if (next->btrace) [[unlikely]] {
		if (next->udebug.uspace_state != nullptr) {
			printf("Thread %lu stack trace:\n", next->tid);
			stack_trace_istate(next->udebug.uspace_state);
		}
		next->btrace = false;
	}
	return next;
}

// the_copy(THE, next's stack base), storing what is at hand already: next is THREAD by now.
[[gnu::always_inline]] static inline void the_copy_to_next(thread_t *next)
{
	the_t *the = THE;
	the_t *dst = reinterpret_cast<the_t *>(next->kstack);
	dst->preemption_disabled = the->preemption_disabled;
	dst->thread = next;
	dst->task = the->task;
	dst->cpu = next->cpu;
	dst->as = the->as;
}

// The switch away from a thread that lives on, run on its own stack (see scheduler.h).
thread_t *scheduler_switch_prepare(thread_t *old)
{
	// The thread keeps its task and address space referenced while it is away: holding them
	// here as the processor's stack path does would change nothing.
	dispose_of_thread(old);
	THREAD = nullptr;

	// Waiting for work happens here with interrupts on, on this stack. A time-out or an
	// interruption that wakes the old thread meanwhile only sets what its sleep returns, so it
	// simply goes on when it is the one found.
	thread_t *next = take_next_thread();
	if (next == old)
		return nullptr;

	the_copy_to_next(next);
	return next;
}

void scheduler()
{
	ASSERT(CPU != NULL);
	ipl_t ipl = interrupts_disable();

	if (haltstate)
		halt();

	thread_t *old = THREAD;
	if (old) {
		if (old->state != Exiting) [[likely]] {
			// Held only until the thread is put away (scheduler_switch_prepare).
			irq_spinlock_brief(&old->lock);
			old->kcycles += get_cycle() - old->last_cycle;
			old->saved_context.ipl = ipl;
			if (thread_t *next = scheduler_switch_prepare(old))
				context_switch_arch(&old->saved_context, &next->saved_context);
			// Resumed: the scheduler switched back to this thread, whose lock it held
			// briefly only.
			old->last_cycle = get_cycle();
			interrupts_restore(old->saved_context.ipl);
			return;
		}

		irq_spinlock_lock(&old->lock, false);
		old->kcycles += get_cycle() - old->last_cycle;
		if (!context_save_arch(&old->saved_context)) {
			// An exiting thread is never resumed.
			panic("tid%lu: resumed after its exit.", old->tid);
		}
		old->saved_context.ipl = ipl;
	}

	// Continue on the processor's own stack; the thread's lock stays held across the switch.
	the_copy(THE, reinterpret_cast<the_t *>(CPU->stack));
	context_save_arch(&CPU->saved_context);
	context_set(&CPU->saved_context, reinterpret_cast<uintptr_t>(scheduler_separated_stack),
	    CPU->stack, STACK_SIZE);
	context_restore_arch(&CPU->saved_context);
}

static void dispose_of_exiting_thread(thread_t *thread);

// Puts the thread that just left the processor where its state says it belongs.
[[gnu::always_inline]] static inline void dispose_of_thread(thread_t *thread)
{
	after_thread_ran_arch(thread);

	// A thread that lives on comes with its lock held briefly (irq_spinlock_brief), so it is
	// released by going on: interrupts stayed off since it was taken, and nothing ran.
	switch (thread->state) {
	case Running:
		thread_ready_irq_disabled(thread);
		break;
	case Sleeping:
		// Queue 0 when it wakes; its wait queue was left locked by the sleeping path.
		thread->priority = -1;
		// irq_spinlock_unlock(lock, false) but for its check that interrupts are off,
		// made by the brief hold of the thread's lock already.
		IRQ_SPINLOCK_CHECK(!thread->sleep_queue->lock.guard);
		spinlock_unlock(&thread->sleep_queue->lock.lock);
		break;
	default:
		dispose_of_exiting_thread(thread);
	}
}

static void dispose_of_exiting_thread(thread_t *thread)
{
	if (thread->state != Exiting)
		panic("tid%lu: unexpected state %s.", thread->tid, thread_states[thread->state]);

	for (;;) {
		if (thread->detached) {
			thread_destroy(thread, false);
			return;
		}
		if (irq_spinlock_trylock(&thread->join_wq.lock)) {
			_waitq_wakeup_unsafe(&thread->join_wq, WAKEUP_FIRST);
			irq_spinlock_unlock(&thread->join_wq.lock, false);
			thread->state = Lingering;
			irq_spinlock_unlock(&thread->lock, false);
			return;
		}
		// A joiner holds the queue; it may detach the thread meanwhile.
		irq_spinlock_unlock(&thread->lock, false);
		delay(100);
		irq_spinlock_lock(&thread->lock, false);
	}
}

void scheduler_separated_stack()
{
	task_t *old_task = TASK;
	as_t *old_as = AS;

	ASSERT((!THREAD) || (irq_spinlock_locked(&THREAD->lock)));
	ASSERT(CPU != NULL);

	// Disposing of an exiting thread may drop the last other reference to its task.
	if (old_task)
		task_hold(old_task);
	if (old_as)
		as_hold(old_as);

	if (THREAD) {
		dispose_of_thread(THREAD);
		THREAD = nullptr;
	}

	thread_t *next = take_next_thread();

	if (old_task)
		task_release(old_task);
	if (old_as)
		as_release(old_as);

	the_copy(THE, reinterpret_cast<the_t *>(next->kstack));
	context_restore_arch(&next->saved_context);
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
			for (thread_t *t : list_items<&thread_t::rq_link>(&cpus[cpu].rq[i].rq_head))
				printf("%lu(%s) ", t->tid, thread_states[t->state]);
			printf("\n");
			irq_spinlock_unlock(&cpus[cpu].rq[i].lock, false);
		}
		irq_spinlock_unlock(&cpus[cpu].lock, true);
	}
}
