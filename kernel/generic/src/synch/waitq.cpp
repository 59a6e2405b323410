// Wait queues: sleeping with and without time-outs, interruptible sleeps, wake-ups that are
// remembered when nobody sleeps.
#include <synch/waitq.h>
#include <arch/asm.h>
#include <arch/context.h>
#include <arch/cycle.h>
#include <cpu.h>
#include <debug.h>
#include <main/halt.h>
#include <proc/scheduler.h>
#include <proc/thread.h>
#include <proc/thread_ready.h>
#include <the.h>

void waitq_initialize(waitq_t *wq)
{
	irq_spinlock_initialize(&wq->lock, "wq.lock");
	wq->missed_wakeups = 0;
	list_initialize(&wq->sleepers);
}

// Takes a sleeping thread off its wait queue, both locked; its sleep returns `result`. A time-out
// still armed is disarmed. The thread goes on where it switched away and reads the result there,
// so a sleep cut short needs no context of its own to resume in.
static void waitq_leave(thread_t *thread, int result)
{
	if (thread->timeout_pending && timeout_unregister(&thread->sleep_timeout))
		thread->timeout_pending = false;
	list_remove(&thread->wq_link);
	thread->sleep_result = result;
	thread->sleep_queue = nullptr;
}

// Time-out handler of timed sleeps, run by the clock with interrupts disabled.
void waitq_sleep_timed_out(void *data)
{
	thread_t *thread = static_cast<thread_t *>(data);
	bool do_wakeup = false;

	irq_spinlock_lock(&threads_lock, false);
	if (!thread_exists(thread)) {
		irq_spinlock_unlock(&threads_lock, false);
		return;
	}

	for (;;) {
		irq_spinlock_lock(&thread->lock, false);
		waitq_t *wq = thread->sleep_queue;
		if (wq == nullptr)
			break;
		// The wait queue comes after the thread in the lock order only by trylock.
		if (!irq_spinlock_trylock(&wq->lock)) {
			irq_spinlock_unlock(&thread->lock, false);
			continue;
		}
		waitq_leave(thread, ESYNCH_TIMEOUT);
		do_wakeup = true;
		irq_spinlock_unlock(&wq->lock, false);
		break;
	}

	thread->timeout_pending = false;
	irq_spinlock_unlock(&thread->lock, false);

	if (do_wakeup)
		thread_ready(thread);
	irq_spinlock_unlock(&threads_lock, false);
}

void waitq_interrupt_sleep(thread_t *thread)
{
	for (;;) {
		irq_spinlock_lock(&thread->lock, true);
		waitq_t *wq = thread->sleep_queue;
		if (wq == nullptr || !thread->sleep_interruptible) {
			irq_spinlock_unlock(&thread->lock, true);
			return;
		}
		if (irq_spinlock_trylock(&wq->lock)) {
			waitq_leave(thread, ESYNCH_INTERRUPTED);
			irq_spinlock_unlock(&wq->lock, false);
			irq_spinlock_unlock(&thread->lock, true);
			thread_ready(thread);
			return;
		}
		irq_spinlock_unlock(&thread->lock, true);
	}
}

void waitq_unsleep(waitq_t *wq)
{
	irq_spinlock_lock(&wq->lock, true);
	if (!list_empty(&wq->sleepers)) {
		thread_t *thread = list_get_instance(wq->sleepers.next, thread_t, wq_link);
		irq_spinlock_lock(&thread->lock, false);
		ASSERT(thread->sleep_interruptible);
		waitq_leave(thread, ESYNCH_INTERRUPTED);
		irq_spinlock_unlock(&thread->lock, false);
		thread_ready(thread);
	}
	irq_spinlock_unlock(&wq->lock, true);
}

// The bodies of prepare and finish, inline in the sleep itself.
// With interrupts disabled already, at the level ipl, for the current thread (null before
// there is one); returns the level to restore.
[[gnu::always_inline]] static inline ipl_t sleep_prepare_disabled(waitq_t *wq, thread_t *thread,
    ipl_t ipl)
{
	for (;;) {
		if (thread) {
			// The time-out of an earlier sleep may still be acting on this thread; its
			// lock guards the flag for this one look.
			irq_spinlock_brief(&thread->lock);
			if (thread->timeout_pending) {
				interrupts_restore(ipl);
				ipl = interrupts_disable();
				continue;
			}
		}
		irq_spinlock_lock(&wq->lock, false);
		return ipl;
	}
}

ipl_t waitq_sleep_prepare(waitq_t *wq)
{
	ipl_t ipl = interrupts_disable();
	return sleep_prepare_disabled(wq, THREAD, ipl);
}

[[gnu::always_inline]] static inline void sleep_finish(waitq_t *wq, int rc, ipl_t ipl)
{
	if (rc == ESYNCH_WOULD_BLOCK || rc == ESYNCH_OK_ATOMIC)
		irq_spinlock_unlock(&wq->lock, false);
	interrupts_restore(ipl);
}

void waitq_sleep_finish(waitq_t *wq, int rc, ipl_t ipl)
{
	sleep_finish(wq, rc, ipl);
}

// scheduler() for a sleeping thread, in the sleeper's own frame: the switch saves that frame
// directly, so the windows between the sleep and the switch are one fewer to spill and fill.
// The part after the thread's lock, with ipl its interrupt level; restore
// false when that level is known to have interrupts disabled, so restoring it would change
// nothing.
[[gnu::always_inline]] static inline void sleep_switch_locked(thread_t *thread, ipl_t ipl,
    bool restore = true)
{
	thread->kcycles += get_cycle() - thread->last_cycle;
	thread->saved_context.ipl = ipl;
	if (thread_t *next = scheduler_switch_prepare(thread))
		context_switch_arch(&thread->saved_context, &next->saved_context);
	// Resumed: the scheduler switched back to this thread, whose lock it held briefly only.
	thread->last_cycle = get_cycle();
	if (restore)
		interrupts_restore(thread->saved_context.ipl);
}

// The blocking part of every sleep, with interrupts disabled and wq->lock held: on the queue,
// asleep, off the processor. Returns what ended the sleep (the thread's sleep_result), or
// ESYNCH_INTERRUPTED at once, wq->lock released, for an interruptible sleep of a thread
// already told to leave. The scheduler releases wq->lock once the thread is off the processor.
// plain: a sleep without time-out that nothing can interrupt, whose result is known.
template <bool plain = false>
[[gnu::always_inline]] static inline int sleep_block(waitq_t *wq, thread_t *thread, uint32_t usec,
    int flags)
{
	ASSERT(CPU != NULL);
	// The thread's lock, held until the scheduler has put the thread away, all with
	// interrupts off (scheduler_switch_prepare).
	irq_spinlock_brief(&thread->lock);
	if (flags & SYNCH_FLAGS_INTERRUPTIBLE) {
		if (thread->interrupted) {
			irq_spinlock_unlock(&wq->lock, false);
			return ESYNCH_INTERRUPTED;
		}
		thread->sleep_interruptible = true;
	} else {
		thread->sleep_interruptible = false;
	}
	if (!plain)
		thread->sleep_result = ESYNCH_OK_BLOCKED;
	if (usec) {
		thread->timeout_pending = true;
		timeout_register(&thread->sleep_timeout, usec, waitq_sleep_timed_out, thread);
	}

	if (haltstate)
		halt();
	list_append(&thread->wq_link, &wq->sleepers);
	thread->state = Sleeping;
	thread->sleep_queue = wq;
	// The level saved is the disabled one of now; the caller restores its own.
	sleep_switch_locked(thread, interrupts_read(), false);
	return plain ? ESYNCH_OK_BLOCKED : thread->sleep_result;
}

int waitq_sleep_timeout_unsafe(waitq_t *wq, uint32_t usec, int flags)
{
	if (wq->missed_wakeups) {
		wq->missed_wakeups--;
		return ESYNCH_OK_ATOMIC;
	}
	if (PARAM_NON_BLOCKING(flags, usec))
		return ESYNCH_WOULD_BLOCK;
	return sleep_block(wq, THREAD, usec, flags);
}

int waitq_sleep_timeout(waitq_t *wq, uint32_t usec, int flags)
{
	ASSERT((!PREEMPTION_DISABLED) || (PARAM_NON_BLOCKING(flags, usec)));

	// A stored wake-up taken at once: with interrupts off nothing else runs on the one
	// processor, so the thread's and the queue's locks, which would only count preemption up
	// and down again, are not taken. The thread must not be in the time-out of an earlier
	// sleep, which the full path waits for.
	ipl_t ipl = interrupts_disable();
	thread_t *thread = THREAD;
	if (wq->missed_wakeups != 0 && (thread == nullptr || !thread->timeout_pending)) [[likely]] {
		wq->missed_wakeups--;
		interrupts_restore(ipl);
		return ESYNCH_OK_ATOMIC;
	}

	ipl = sleep_prepare_disabled(wq, thread, ipl);
	int rc;
	if (wq->missed_wakeups) {
		// A stored wake-up, taken as the unsafe sleep would take it, without the call.
		wq->missed_wakeups--;
		rc = ESYNCH_OK_ATOMIC;
	} else if (PARAM_NON_BLOCKING(flags, usec)) {
		rc = ESYNCH_WOULD_BLOCK;
	} else if (usec == SYNCH_NO_TIMEOUT && !(flags & SYNCH_FLAGS_INTERRUPTIBLE)) {
		// The unsafe sleep's blocking part in this frame: one register window (and so one
		// spill and one fill across the switch) fewer. Only a wake-up ends this sleep.
		rc = sleep_block<true>(wq, thread, SYNCH_NO_TIMEOUT, SYNCH_FLAGS_NONE);
	} else {
		rc = sleep_block(wq, thread, usec, flags);
	}
	sleep_finish(wq, rc, ipl);
	return rc;
}

[[gnu::always_inline]] static inline void wakeup_unsafe(waitq_t *wq, wakeup_mode_t mode)
{
	ASSERT(interrupts_disabled());
	ASSERT(irq_spinlock_locked(&wq->lock));

	size_t count = 0;
	while (!list_empty(&wq->sleepers)) {
		thread_t *thread = list_get_instance(wq->sleepers.next, thread_t, wq_link);
		// The thread's lock, held for leaving the queue only.
		irq_spinlock_brief(&thread->lock);
		waitq_leave(thread, ESYNCH_OK_BLOCKED);
		thread_ready_irq_disabled(thread);
		count++;
		if (mode == WAKEUP_FIRST)
			break;
	}

	if (count == 0)
		wq->missed_wakeups++;
}

void _waitq_wakeup_unsafe(waitq_t *wq, wakeup_mode_t mode)
{
	wakeup_unsafe(wq, mode);
}

void waitq_wakeup(waitq_t *wq, wakeup_mode_t mode)
{
	ipl_t ipl = interrupts_disable();
	if (list_empty(&wq->sleepers)) [[likely]] {
		// Nobody to wake: stored, with interrupts off and so, on the one processor, without
		// the lock, which would only count preemption up and down again.
		wq->missed_wakeups++;
		interrupts_restore(ipl);
		return;
	}
	// The queue's lock, held across the wake-ups, which keep interrupts disabled.
	irq_spinlock_brief(&wq->lock);
	wakeup_unsafe(wq, mode);
	interrupts_restore(ipl);
}

int32_t waitq_count_get(waitq_t *wq)
{
	irq_spinlock_lock(&wq->lock, true);
	int32_t cnt = wq->missed_wakeups;
	irq_spinlock_unlock(&wq->lock, true);
	return cnt;
}

void waitq_count_set(waitq_t *wq, int32_t val)
{
	irq_spinlock_lock(&wq->lock, true);
	wq->missed_wakeups = val;
	irq_spinlock_unlock(&wq->lock, true);
}
