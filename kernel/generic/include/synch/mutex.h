// Mutexes: a semaphore of value 1 whose waiters sleep (passive) or retry (active).
#pragma once

#include <synch/semaphore.h>

enum mutex_type_t {
	MUTEX_PASSIVE = 0,
	MUTEX_ACTIVE = 1,
};

struct mutex_t {
	int type;
	semaphore_t sem;
};

void mutex_initialize(mutex_t *mtx, mutex_type_t type);
bool mutex_locked(mutex_t *mtx);
int _mutex_lock_timeout(mutex_t *mtx, uint32_t usec, int flags);

// A free mutex is its semaphore's one stored wake-up: taking it with a compare-and-swap in the
// caller's frame is what the wait queue's sleep would do, without the call, the window it costs
// and the interrupt round trip. Anything else (held, or waiters) goes the way of the sleep.
[[gnu::always_inline]] inline bool mutex_take_free(mutex_t *mtx)
{
	int32_t free = 1;
	return __atomic_compare_exchange_n(&mtx->sem.wq.missed_wakeups, &free, 0, false,
	    __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}

inline int mutex_lock(mutex_t *mtx)
{
	if (mutex_take_free(mtx)) [[likely]]
		return ESYNCH_OK_ATOMIC;
	return _mutex_lock_timeout(mtx, SYNCH_NO_TIMEOUT, SYNCH_FLAGS_NONE);
}

inline int mutex_trylock(mutex_t *mtx)
{
	if (mutex_take_free(mtx)) [[likely]]
		return ESYNCH_OK_ATOMIC;
	return _mutex_lock_timeout(mtx, SYNCH_NO_TIMEOUT, SYNCH_FLAGS_NON_BLOCKING);
}

// Without waiters the release is stored as the wake-up the next lock takes, with interrupts off
// so that no thread can go to sleep on the mutex between the look and the store; with waiters
// the first one is woken.
inline void mutex_unlock(mutex_t *mtx)
{
	waitq_t *wq = &mtx->sem.wq;
	ipl_t ipl = interrupts_disable();
	if (list_empty(&wq->sleepers)) [[likely]] {
		__atomic_store_n(&wq->missed_wakeups, wq->missed_wakeups + 1, __ATOMIC_RELEASE);
		interrupts_restore(ipl);
		return;
	}
	interrupts_restore(ipl);
	waitq_wakeup(wq, WAKEUP_FIRST);
}

inline int mutex_lock_timeout(mutex_t *mtx, uint32_t usec)
{
	return _mutex_lock_timeout(mtx, usec, SYNCH_FLAGS_NONE);
}
