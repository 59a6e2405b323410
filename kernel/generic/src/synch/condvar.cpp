// Condition variables.
#include <synch/condvar.h>

void condvar_initialize(condvar_t *cv)
{
	waitq_initialize(&cv->wq);
}

void condvar_signal(condvar_t *cv)
{
	waitq_wakeup(&cv->wq, WAKEUP_FIRST);
}

void condvar_broadcast(condvar_t *cv)
{
	waitq_wakeup(&cv->wq, WAKEUP_ALL);
}

int _condvar_wait_timeout(condvar_t *cv, mutex_t *mtx, uint32_t usec, int flags)
{
	ipl_t ipl = waitq_sleep_prepare(&cv->wq);
	// The wait queue is locked already, so a signal sent after this unlock cannot be lost.
	mutex_unlock(mtx);

	// Signals sent while nobody waited are forgotten: the wait always blocks.
	cv->wq.missed_wakeups = 0;
	int rc = waitq_sleep_timeout_unsafe(&cv->wq, usec, flags);

	// A non-blocking attempt returns with the wait queue still locked; release it before
	// sleeping on the mutex.
	waitq_sleep_finish(&cv->wq, rc, ipl);
	mutex_lock(mtx);
	return rc;
}
