// SLAB test 2: two caches allocated until memory runs out, everything freed, then again.
#include <mm/slab.h>
#include <test.h>

#include "mm_test.h"

namespace {

// Allocated objects are chained through their first word, so the test needs no memory of its own.
struct chain_t {
	void *head = nullptr;
	size_t count = 0;

	void push(void *obj)
	{
		*static_cast<void **>(obj) = head;
		head = obj;
		count++;
	}

	void *pop()
	{
		void *obj = head;
		if (obj) {
			head = *static_cast<void **>(obj);
			count--;
		}
		return obj;
	}
};

// Fills memory from both caches until neither gives more; the objects allocated.
size_t exhaust(slab_cache_t *c1, slab_cache_t *c2, chain_t &l1, chain_t &l2)
{
	for (;;) {
		void *a = slab_alloc(c1, FRAME_ATOMIC);
		if (a)
			l1.push(a);
		void *b = slab_alloc(c2, FRAME_ATOMIC);
		if (b)
			l2.push(b);
		if (!a && !b)
			break;
	}
	return l1.count + l2.count;
}

}  // namespace

const char *test_slab2()
{
	mm_test_reclaim_all();
	const uint64_t start = mm_test_free_frames();

	slab_cache_t *c1 = slab_cache_create("test_cache1", 1500, 0, nullptr, nullptr, 0);
	slab_cache_t *c2 = slab_cache_create("test_cache2", 4096, 0, nullptr, nullptr, 0);
	chain_t l1, l2;

	TPRINTF("Allocating until memory runs out...");
	size_t first = exhaust(c1, c2, l1, l2);
	TPRINTF(" %zu objects\n", first);
	if (first == 0)
		return "Nothing could be allocated";
	if (mm_test_free_frames() != 0)
		return "Memory left although allocations failed";

	// Memory is short now, and atomic allocations say so instead of waiting.
	if (slab_alloc(c2, FRAME_ATOMIC))
		return "Allocation succeeded on exhausted memory";

	// Give back one cache's objects; the other cache can have that memory.
	while (void *obj = l2.pop())
		slab_free(c2, obj);
	mm_test_reclaim_all();
	size_t more = 0;
	while (void *obj = slab_alloc(c1, FRAME_ATOMIC)) {
		l1.push(obj);
		more++;
	}
	TPRINTF("Reused memory for %zu more objects\n", more);
	if (more == 0)
		return "Freed memory could not be reused";

	while (void *obj = l1.pop())
		slab_free(c1, obj);

	// And the whole of memory once more.
	size_t second = exhaust(c1, c2, l1, l2);
	TPRINTF("Second round: %zu objects\n", second);
	if (second == 0)
		return "Nothing could be allocated in the second round";
	while (void *obj = l1.pop())
		slab_free(c1, obj);
	while (void *obj = l2.pop())
		slab_free(c2, obj);

	slab_cache_destroy(c1);
	slab_cache_destroy(c2);

	mm_test_reclaim_all();
	if (mm_test_free_frames() != start)
		return "Free frame count not back at its start value";
	return nullptr;
}
