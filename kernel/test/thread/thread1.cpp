// Threads: many kernel threads that never sleep share the processor through preemption; a join
// with a time-out expires on a thread still running; everyone is joined and detached at the end.
#include <abi/errno.h>
#include <atomic.h>
#include <proc/thread.h>
#include <synch/synch.h>
#include <test.h>
#include <the.h>

#define THREADS 8

static atomic_t thread1_finish;
static atomic_t thread1_running;
static uint64_t thread1_rounds[THREADS];

static void thread1_spin(void *arg)
{
	uint64_t *rounds = static_cast<uint64_t *>(arg);
	atomic_inc(&thread1_running);
	// Busy without ever sleeping: only preemption lets the others run.
	while (atomic_get(&thread1_finish) == 0)
		(*rounds)++;
	atomic_dec(&thread1_running);
}

const char *test_thread1()
{
	thread_t *threads[THREADS];
	atomic_set(&thread1_finish, 0);
	atomic_set(&thread1_running, 0);

	for (unsigned i = 0; i < THREADS; i++) {
		thread1_rounds[i] = 0;
		threads[i] =
		    thread_create(thread1_spin, &thread1_rounds[i], TASK, 0, "thread1", false);
		if (threads[i] == nullptr)
			return "Cannot create thread";
		thread_ready(threads[i]);
	}

	thread_usleep(200000);

	// Still spinning: a join with a time-out must expire.
	if (thread_join_timeout(threads[0], 30000, SYNCH_FLAGS_NONE) != ESYNCH_TIMEOUT)
		return "Join with time-out did not time out";

	atomic_set(&thread1_finish, 1);
	for (unsigned i = 0; i < THREADS; i++) {
		int rc = thread_join(threads[i]);
		if (!SYNCH_OK(rc))
			return "Join failed";
		thread_detach(threads[i]);
	}

	if (atomic_get(&thread1_running) != 0)
		return "A thread did not finish";
	for (unsigned i = 0; i < THREADS; i++) {
		TPRINTF("thread %u: %lu rounds\n", i, thread1_rounds[i]);
		if (thread1_rounds[i] == 0)
			return "A thread never ran: no preemption";
	}
	if (thread_join(THREAD) != EINVAL)
		return "Joining oneself did not fail";
	return nullptr;
}
