// Semaphores: producers and consumers pass a fixed number of tokens; nothing is lost or
// duplicated and the semaphore ends at zero.
#include <atomic.h>
#include <proc/thread.h>
#include <synch/semaphore.h>
#include <test.h>
#include <the.h>

#define PRODUCERS 4
#define CONSUMERS 3
#define TOKENS_PER_PRODUCER 30
#define TOKENS (PRODUCERS * TOKENS_PER_PRODUCER)

static semaphore_t sem1_tokens;
static atomic_t sem1_consumed;

static void sem1_producer(void *)
{
	for (unsigned i = 0; i < TOKENS_PER_PRODUCER; i++) {
		semaphore_up(&sem1_tokens);
		if (i % 7 == 0)
			thread_usleep(10000);
	}
}

static void sem1_consumer(void *arg)
{
	uintptr_t count = reinterpret_cast<uintptr_t>(arg);
	for (uintptr_t i = 0; i < count; i++) {
		semaphore_down(&sem1_tokens);
		atomic_inc(&sem1_consumed);
	}
}

static const char *sem1_run(thread_t **threads, unsigned n)
{
	for (unsigned i = 0; i < n; i++) {
		if (!SYNCH_OK(thread_join(threads[i])))
			return "Join failed";
		thread_detach(threads[i]);
	}
	return nullptr;
}

const char *test_semaphore1()
{
	thread_t *threads[PRODUCERS + CONSUMERS];
	unsigned n = 0;

	semaphore_initialize(&sem1_tokens, 0);
	atomic_set(&sem1_consumed, 0);

	// The consumers take all tokens between them, the last one the remainder.
	for (unsigned c = 0; c < CONSUMERS; c++) {
		uintptr_t share =
		    TOKENS / CONSUMERS + (c == CONSUMERS - 1 ? TOKENS % CONSUMERS : 0);
		threads[n] = thread_create(sem1_consumer, reinterpret_cast<void *>(share), TASK, 0,
		    "sem1_consumer", false);
		if (threads[n] == nullptr)
			return "Cannot create thread";
		thread_ready(threads[n++]);
	}
	for (unsigned p = 0; p < PRODUCERS; p++) {
		threads[n] = thread_create(sem1_producer, nullptr, TASK, 0, "sem1_producer", false);
		if (threads[n] == nullptr)
			return "Cannot create thread";
		thread_ready(threads[n++]);
	}

	const char *err = sem1_run(threads, n);
	if (err)
		return err;
	if (atomic_get(&sem1_consumed) != TOKENS)
		return "Tokens lost or duplicated";
	if (semaphore_count_get(&sem1_tokens) != 0)
		return "Semaphore does not end at zero";

	// Stored wake-ups let downs through without sleeping.
	semaphore_initialize(&sem1_tokens, 2);
	if (semaphore_down(&sem1_tokens) != ESYNCH_OK_ATOMIC ||
	    semaphore_down(&sem1_tokens) != ESYNCH_OK_ATOMIC)
		return "Semaphore of 2 did not let two downs through";
	if (semaphore_trydown(&sem1_tokens) != ESYNCH_WOULD_BLOCK)
		return "Try-down of an empty semaphore did not fail";
	return nullptr;
}
