// Futexes from user space: bad addresses, a wake-up before the sleep, ping-pong between two
// threads, and the runtime's mutex, condition variable and semaphore under contention.
#include "utest.h"

#include <user/malloc.h>
#include <user/synch.h>
#include <user/syscall.h>
#include <user/thread.h>
#include <abi/as.h>

using namespace utest;

namespace {

constexpr uintptr_t FRESH_AREA = 0x50000000;
constexpr unsigned ROUNDS = 200;

// Ping-pong: each side sleeps on its own word and wakes the other's.
volatile uint64_t ping, pong;
volatile unsigned pongs = 0;
volatile long pong_bad = 0;

void ponger(void *)
{
	for (unsigned i = 0; i < ROUNDS; i++) {
		long rc = futex_sleep(&ping);
		if (rc != ESYNCH_OK_BLOCKED && rc != ESYNCH_OK_ATOMIC)
			pong_bad = rc;
		pongs = pongs + 1;
		futex_wakeup(&pong);
	}
}

// A sleep that only a later wake-up can end.
volatile uint64_t late_word;
void late_waker(void *)
{
	thread_usleep(20000);
	futex_wakeup(&late_word);
}

// The counter is read, the thread gives up the processor, and the sum is written back: only a
// lock that really excludes keeps every increment.
constexpr unsigned WORKERS = 8;
constexpr unsigned INCREMENTS = 300;
mutex_t counter_lock;
volatile uint64_t counter = 0;
semaphore_t finished;

void incrementer(void *)
{
	for (unsigned i = 0; i < INCREMENTS; i++) {
		mutex_lock(&counter_lock);
		uint64_t v = counter;
		if (i % 16 == 0)
			thread_usleep(1);
		counter = v + 1;
		mutex_unlock(&counter_lock);
	}
	semaphore_up(&finished);
}

// A bounded queue between producers and consumers over one mutex and two condition variables.
constexpr unsigned QUEUE = 4;
constexpr unsigned ITEMS = 200;
mutex_t queue_lock;
condvar_t not_empty, not_full;
uint64_t queue[QUEUE];
unsigned queue_len = 0;
uint64_t consumed_sum = 0;

void producer(void *arg)
{
	uint64_t base = reinterpret_cast<uintptr_t>(arg);
	for (unsigned i = 1; i <= ITEMS; i++) {
		mutex_lock(&queue_lock);
		while (queue_len == QUEUE)
			condvar_wait(&not_full, &queue_lock);
		queue[queue_len++] = base + i;
		condvar_signal(&not_empty);
		mutex_unlock(&queue_lock);
	}
	semaphore_up(&finished);
}

void consumer(void *)
{
	for (unsigned i = 0; i < ITEMS; i++) {
		mutex_lock(&queue_lock);
		while (queue_len == 0)
			condvar_wait(&not_empty, &queue_lock);
		consumed_sum += queue[--queue_len];
		condvar_broadcast(&not_full);
		mutex_unlock(&queue_lock);
	}
	semaphore_up(&finished);
}

}  // namespace

int main()
{
	program = "futex";

	// Addresses with no page behind them: nothing is created, nobody blocks.
	EXPECT_EQ(futex_sleep(reinterpret_cast<void *>(UNMAPPED)), ENOENT);
	EXPECT_EQ(futex_wakeup(reinterpret_cast<void *>(UNMAPPED)), ENOENT);
	EXPECT_EQ(futex_sleep(reinterpret_cast<void *>(KERNEL)), ENOENT);
	EXPECT_EQ(futex_wakeup(reinterpret_cast<void *>(HOLE)), ENOENT);
	EXPECT_EQ(__syscall_as_area_create(FRESH_AREA, 8192, AS_AREA_READ | AS_AREA_WRITE),
	    FRESH_AREA);
	// The area exists but its page was never touched.
	EXPECT_EQ(futex_sleep(reinterpret_cast<void *>(FRESH_AREA + 8)), ENOENT);
	EXPECT_EQ(futex_wakeup(reinterpret_cast<void *>(FRESH_AREA + 8)), ENOENT);
	*reinterpret_cast<volatile uint64_t *>(FRESH_AREA) = 1;
	EXPECT_EQ(futex_wakeup(reinterpret_cast<void *>(FRESH_AREA + 8)), EOK);
	EXPECT_EQ(futex_sleep(reinterpret_cast<void *>(FRESH_AREA + 8)), ESYNCH_OK_ATOMIC);

	// Wake-ups before the sleeps are kept, one per sleep.
	volatile uint64_t word = 0;
	EXPECT_EQ(futex_wakeup(&word), EOK);
	EXPECT_EQ(futex_wakeup(&word), EOK);
	EXPECT_EQ(futex_sleep(&word), ESYNCH_OK_ATOMIC);
	EXPECT_EQ(futex_sleep(&word), ESYNCH_OK_ATOMIC);
	// Words 1024 bytes apart share a hash chain and stay apart.
	uint64_t *pair = static_cast<uint64_t *>(malloc(2048));
	pair[0] = pair[128] = 0;
	EXPECT_EQ(futex_wakeup(&pair[0]), EOK);
	EXPECT_EQ(futex_wakeup(&pair[128]), EOK);
	EXPECT_EQ(futex_sleep(&pair[128]), ESYNCH_OK_ATOMIC);
	EXPECT_EQ(futex_sleep(&pair[0]), ESYNCH_OK_ATOMIC);

	// A sleep ended by a wake-up that came later.
	EXPECT_EQ(thread_create(late_waker, nullptr, "waker", nullptr), EOK);
	EXPECT_EQ(futex_sleep(&late_word), ESYNCH_OK_BLOCKED);

	// Ping-pong between two threads.
	EXPECT_EQ(thread_create(ponger, nullptr, "ponger", nullptr), EOK);
	unsigned blocked = 0;
	for (unsigned i = 0; i < ROUNDS; i++) {
		futex_wakeup(&ping);
		long rc = futex_sleep(&pong);
		if (rc == ESYNCH_OK_BLOCKED)
			blocked++;
		else
			EXPECT_EQ(rc, ESYNCH_OK_ATOMIC);
	}
	EXPECT_EQ(pongs, ROUNDS);
	EXPECT_EQ(pong_bad, 0);
	EXPECT(blocked > 0);

	// The mutex under contention.
	semaphore_initialize(&finished, 0);
	for (unsigned i = 0; i < WORKERS; i++)
		EXPECT_EQ(thread_create(incrementer, nullptr, "inc", nullptr), EOK);
	for (unsigned i = 0; i < WORKERS; i++)
		semaphore_down(&finished);
	EXPECT_EQ(counter, WORKERS * INCREMENTS);
	EXPECT(mutex_trylock(&counter_lock));
	EXPECT(!mutex_trylock(&counter_lock));
	mutex_unlock(&counter_lock);

	// Condition variables: two producers, two consumers, every item once.
	for (uintptr_t p = 0; p < 2; p++)
		EXPECT_EQ(thread_create(producer, reinterpret_cast<void *>(p * 1000), "producer",
		              nullptr),
		    EOK);
	for (unsigned c = 0; c < 2; c++)
		EXPECT_EQ(thread_create(consumer, nullptr, "consumer", nullptr), EOK);
	for (unsigned i = 0; i < 4; i++)
		semaphore_down(&finished);
	uint64_t want = 2 * (ITEMS * (ITEMS + 1) / 2) + 1000 * ITEMS;
	EXPECT_EQ(consumed_sum, want);
	EXPECT_EQ(queue_len, 0);

	// The heap under many threads goes through the runtime's mutex as well.
	free(pair);
	return summary();
}
