// Passive and active mutexes.
#include <synch/mutex.h>
#include <debug.h>
#include <the.h>

void mutex_initialize(mutex_t *mtx, mutex_type_t type)
{
	mtx->type = type;
	semaphore_initialize(&mtx->sem, 1);
}

bool mutex_locked(mutex_t *mtx)
{
	return semaphore_count_get(&mtx->sem) <= 0;
}

int _mutex_lock_timeout(mutex_t *mtx, uint32_t usec, int flags)
{
	if (mtx->type == MUTEX_PASSIVE && THREAD)
		return _semaphore_down_timeout(&mtx->sem, usec, flags);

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

void mutex_unlock(mutex_t *mtx)
{
	semaphore_up(&mtx->sem);
}
