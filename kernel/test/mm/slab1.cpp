// SLAB test 1: caches of several sizes, with and without magazines, filled, checked and emptied.
#include <lib/memfnc.h>
#include <mm/slab.h>
#include <test.h>

#include "mm_test.h"

namespace {

constexpr size_t MAX_OBJECTS = 512;

void *objs[MAX_OBJECTS];

const char *run(size_t size, unsigned int flags, size_t count)
{
	slab_cache_t *cache = slab_cache_create("test_cache", size, 0, nullptr, nullptr, flags);
	TPRINTF("Cache of %zu-byte objects%s: ", size,
	    (flags & SLAB_CACHE_NOMAGAZINE) ? " without magazines" : "");

	for (size_t i = 0; i < count; i++) {
		objs[i] = slab_alloc(cache, FRAME_ATOMIC);
		if (!objs[i])
			return "Could not allocate an object";
		memsetb(objs[i], size, static_cast<uint8_t>(i));
	}
	if (atomic_get(&cache->allocated_objs) != count)
		return "Allocated object count wrong";
	TPRINTF("%zu objects in %ld slabs, ", count,
	    static_cast<long>(atomic_get(&cache->allocated_slabs)));

	for (size_t i = 0; i < count; i++) {
		auto *p = static_cast<uint8_t *>(objs[i]);
		if (p[0] != static_cast<uint8_t>(i) || p[size - 1] != static_cast<uint8_t>(i))
			return "Object contents overwritten";
	}

	// Half back, half again, then everything back.
	for (size_t i = 0; i < count; i += 2)
		slab_free(cache, objs[i]);
	for (size_t i = 0; i < count; i += 2) {
		objs[i] = slab_alloc(cache, FRAME_ATOMIC);
		if (!objs[i])
			return "Could not allocate an object again";
	}
	for (size_t i = 0; i < count; i++)
		slab_free(cache, objs[i]);

	if (atomic_get(&cache->allocated_objs) != 0)
		return "Objects still counted as allocated";
	if ((flags & SLAB_CACHE_NOMAGAZINE) && atomic_get(&cache->allocated_slabs) != 0)
		return "Empty slabs kept without magazines";
	TPRINTF("freed\n");

	slab_cache_destroy(cache);
	return nullptr;
}

}  // namespace

const char *test_slab1()
{
	struct {
		size_t size;
		size_t count;
	} const cases[] = {{8, 512}, {100, 300}, {1024, 100}, {3000, 40}, {8192, 20}, {40000, 8}};

	mm_test_reclaim_all();
	const uint64_t start = mm_test_free_frames();

	const unsigned int variants[] = {SLAB_CACHE_NOMAGAZINE, 0};
	for (auto &c : cases) {
		for (unsigned int flags : variants) {
			const char *res = run(c.size, flags, c.count);
			if (res)
				return res;
		}
	}

	mm_test_reclaim_all();
	if (mm_test_free_frames() != start)
		return "Free frame count not back at its start value";
	return nullptr;
}
