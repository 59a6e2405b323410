// Passive and active mutexes.
#include <synch/mutex.h>
#include <debug.h>
#include <the.h>

void mutex_initialize(mutex_t *mtx, mutex_type_t type)
{
	mtx->type = type;
	semaphore_initialize(&mtx->sem, 1);
}

// One word read, without the wait queue's lock: the answer may change the moment it is given
// either way, and the assertions that ask it sit on hot paths.
bool mutex_locked(mutex_t *mtx)
{
	return __atomic_load_n(&mtx->sem.wq.missed_wakeups, __ATOMIC_RELAXED) <= 0;
}

int _mutex_lock_timeout(mutex_t *mtx, uint32_t usec, int flags)
{
	// The semaphore's down and up are its wait queue's sleep and wake-up; called here directly,
	// they cost one call level less on every lock and unlock.
	if (mtx->type == MUTEX_PASSIVE && THREAD) [[likely]]
		return waitq_sleep_timeout(&mtx->sem.wq, usec, flags);

	// Active, or before the first thread exists: spin on non-blocking attempts. The holder
	// gets to run again through preemption.
	ASSERT((mtx->type == MUTEX_ACTIVE) || (!THREAD));
	ASSERT(usec == SYNCH_NO_TIMEOUT);
	ASSERT(!(flags & SYNCH_FLAGS_INTERRUPTIBLE));

	int rc;
	do {
		rc = _semaphore_down_timeout(&mtx->sem, SYNCH_NO_TIMEOUT, SYNCH_FLAGS_NON_BLOCKING);
	} while (SYNCH_FAILED(rc) && !(flags & SYNCH_FLAGS_NON_BLOCKING));
	return rc;
}
