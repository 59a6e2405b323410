// Threads of one task: creation, identifiers, exit, many at once over the shared heap, and the
// registers and stack each starts with.
#include "utest.h"

#include <user/lock.h>
#include <user/malloc.h>
#include <user/string.h>
#include <user/thread.h>

using namespace utest;

namespace {

constexpr unsigned N = 12;

struct worker_t {
	uint64_t id_seen;
	uint64_t sum;
	volatile bool done;
	uintptr_t stack_probe;
};

worker_t workers[N];
ulock_t count_lock;
volatile unsigned running = 0;

void work(void *arg)
{
	worker_t *w = static_cast<worker_t *>(arg);
	w->id_seen = thread_get_id();
	int local = 0;
	w->stack_probe = reinterpret_cast<uintptr_t>(&local);
	// The heap and its lock, from every thread at once.
	for (int i = 0; i < 50; i++) {
		void *p = malloc(64 + static_cast<size_t>(i) * 16);
		memset(p, i, 64);
		w->sum += static_cast<uint8_t *>(p)[63];
		free(p);
		if (i % 10 == 0)
			thread_usleep(100);
	}
	ulock_lock(&count_lock);
	running = running + 1;
	ulock_unlock(&count_lock);
	w->done = true;
}

volatile bool exited_early = false;
void exits_itself(void *)
{
	exited_early = true;
	thread_exit();
	// Never reached.
	exited_early = false;
}

}  // namespace

int main()
{
	program = "threads";
	uint64_t main_id = thread_get_id();
	uint64_t ids[N];
	for (unsigned i = 0; i < N; i++) {
		char name[16];
		snprintf(name, sizeof(name), "worker%u", i);
		EXPECT_EQ(thread_create(work, &workers[i], name, &ids[i]), EOK);
	}
	for (unsigned i = 0; i < N; i++) {
		while (!workers[i].done)
			thread_usleep(1000);
	}
	EXPECT_EQ(running, N);
	uint64_t expected_sum = 0;
	for (int i = 0; i < 50; i++)
		expected_sum += static_cast<uint64_t>(i);
	for (unsigned i = 0; i < N; i++) {
		// Identifiers are new and increase in creation order; each thread sees its own.
		EXPECT(ids[i] > main_id);
		if (i > 0)
			EXPECT(ids[i] > ids[i - 1]);
		EXPECT_EQ(workers[i].id_seen, ids[i]);
		EXPECT_EQ(workers[i].sum, expected_sum);
		// Each ran on a stack of its own, on the heap.
		EXPECT(workers[i].stack_probe >= HEAP_BASE &&
		    workers[i].stack_probe < HEAP_BASE + heap_area_size());
		for (unsigned j = 0; j < i; j++)
			EXPECT(workers[i].stack_probe != workers[j].stack_probe);
	}

	// A thread that exits itself leaves the task running.
	EXPECT_EQ(thread_create(exits_itself, nullptr, "exiter", nullptr), EOK);
	for (int i = 0; i < 100 && !exited_early; i++)
		thread_usleep(1000);
	thread_usleep(10000);
	EXPECT(exited_early);

	return summary();
}
