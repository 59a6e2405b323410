// Semaphores with time-outs and interruptions: downs that time out at the right tick, a sleep
// cut short by waitq_interrupt_sleep, and mixed timed downs against a slow producer.
#include <atomic.h>
#include <proc/thread.h>
#include <synch/condvar.h>
#include <synch/mutex.h>
#include <synch/semaphore.h>
#include <test.h>
#include <the.h>
#include <time/clock.h>

static semaphore_t sem2;
static atomic_t sem2_timeouts;
static atomic_t sem2_successes;
static int sem2_interrupted_rc;

static void sem2_timed_waiter(void *)
{
	int rc = _semaphore_down_timeout(&sem2, 20000, SYNCH_FLAGS_NONE);
	if (rc == ESYNCH_TIMEOUT)
		atomic_inc(&sem2_timeouts);
	else if (SYNCH_OK(rc))
		atomic_inc(&sem2_successes);
}

static void sem2_interruptible_waiter(void *)
{
	sem2_interrupted_rc =
	    _semaphore_down_timeout(&sem2, SYNCH_NO_TIMEOUT, SYNCH_FLAGS_INTERRUPTIBLE);
}

static const char *sem2_join(thread_t *t)
{
	if (!SYNCH_OK(thread_join(t)))
		return "Join failed";
	thread_detach(t);
	return nullptr;
}

const char *test_semaphore2()
{
	semaphore_initialize(&sem2, 0);

	// A time-out of 25000 us is 2 ticks: it fires on the third tick, so at least 20 ms pass.
	uint64_t before = uptime ? uptime->seconds1 * 1000000 + uptime->useconds : 0;
	if (_semaphore_down_timeout(&sem2, 25000, SYNCH_FLAGS_NONE) != ESYNCH_TIMEOUT)
		return "Timed down did not time out";
	uint64_t after = uptime ? uptime->seconds1 * 1000000 + uptime->useconds : 0;
	if (uptime && after - before < 20000)
		return "Timed down returned too early";

	// An interruptible sleep cut short.
	sem2_interrupted_rc = 0;
	thread_t *t =
	    thread_create(sem2_interruptible_waiter, nullptr, TASK, 0, "sem2_intr", false);
	if (!t)
		return "Cannot create thread";
	thread_ready(t);
	thread_usleep(20000);
	irq_spinlock_lock(&threads_lock, true);
	waitq_interrupt_sleep(t);
	irq_spinlock_unlock(&threads_lock, true);
	const char *err = sem2_join(t);
	if (err)
		return err;
	if (sem2_interrupted_rc != ESYNCH_INTERRUPTED)
		return "Interrupted sleep did not report ESYNCH_INTERRUPTED";

	// Ten timed waiters, five tokens: five get one, five time out, none is lost.
	thread_t *waiters[10];
	atomic_set(&sem2_timeouts, 0);
	atomic_set(&sem2_successes, 0);
	for (unsigned i = 0; i < 10; i++) {
		waiters[i] =
		    thread_create(sem2_timed_waiter, nullptr, TASK, 0, "sem2_timed", false);
		if (!waiters[i])
			return "Cannot create thread";
		thread_ready(waiters[i]);
	}
	thread_usleep(5000);
	for (unsigned i = 0; i < 5; i++)
		semaphore_up(&sem2);
	for (unsigned i = 0; i < 10; i++) {
		err = sem2_join(waiters[i]);
		if (err)
			return err;
	}
	TPRINTF("timeouts %lu, successes %lu\n", atomic_get(&sem2_timeouts),
	    atomic_get(&sem2_successes));
	if (atomic_get(&sem2_successes) != 5 || atomic_get(&sem2_timeouts) != 5)
		return "Timed downs and tokens do not add up";
	if (semaphore_count_get(&sem2) != 0)
		return "Tokens left over";

	// A condition wait that times out still holds the mutex.
	mutex_t mtx;
	condvar_t cv;
	mutex_initialize(&mtx, MUTEX_PASSIVE);
	condvar_initialize(&cv);
	condvar_signal(&cv);  // forgotten: nobody waits
	mutex_lock(&mtx);
	if (condvar_wait_timeout(&cv, &mtx, 20000) != ESYNCH_TIMEOUT)
		return "Condition wait did not time out";
	if (!mutex_locked(&mtx))
		return "Condition wait returned without the mutex";
	mutex_unlock(&mtx);
	return nullptr;
}
