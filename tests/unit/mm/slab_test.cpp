// Slab caches, magazines, reclaim and the heap over a host arena.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mm_host.h"
#include <arch/mm/page.h>
#include <lib/memfnc.h>
#include <print.h>
#include <the.h>

namespace
{

using namespace mm_host;

class Slab : public ::testing::Test
{
protected:
	uint64_t baseline = 0;

	void SetUp() override
	{
		boot_t b;
		b.slab = true;
		boot(b);
		baseline = free_frames();
	}

	void TearDown() override
	{
		EXPECT_FALSE(interrupts_disabled());
		EXPECT_EQ(THE->preemption_disabled, 0u);
		set_thread(false);
	}

	// After one reclaim of everything, all frames the test took are back, the slab records
	// that the reclaim of a later cache hands to "slab_extern" included.
	void expect_all_back()
	{
		slab_reclaim(SLAB_RECLAIM_ALL);
		EXPECT_EQ(free_frames(), baseline);
	}
};

slab_cache_t *cache_of(void *obj)
{
	auto *slab = static_cast<slab_t *>(
	    frame_get_parent(ADDR2PFN(KA2PA(reinterpret_cast<uintptr_t>(obj))), 0));
	return slab->cache;
}

int64_t count(atomic_t &a)
{
	return static_cast<int64_t>(atomic_get(&a));
}

TEST_F(Slab, Geometry)
{
	struct row {
		size_t size, align;
		size_t obj_size;
		uint8_t order;
		size_t objects;
		bool inside;
	};
	const row rows[] = {
	    {8192, 0, 8192, 0, 1, false}, // one object, record outside
	    {100, 0, 104, 0, (8192 - sizeof(slab_t)) / 104, true},
	    {100, 64, 128, 0, (8192 - sizeof(slab_t)) / 128, true},
	    {1, 0, 8, 0, (8192 - sizeof(slab_t)) / 8, true},
	    {2048, 0, 2048, 0, 4, false}, // no waste, no room for the record
	    {1032, 0, 1032, 0, 7, true},  // the record fits into the waste
	    {3000, 0, 3000, 1, 5, true},  // a quarter of one frame is too much waste
	    {4 << 20, 0, 4 << 20, 9, 1, false},
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.size);
		slab_cache_t *c =
		    slab_cache_create("geometry", r.size, r.align, nullptr, nullptr, 0);
		EXPECT_EQ(c->size, r.obj_size);
		EXPECT_EQ(c->order, r.order);
		EXPECT_EQ(c->objects, r.objects);
		EXPECT_EQ((c->flags & SLAB_CACHE_SLINSIDE) != 0, r.inside);
		EXPECT_NE(c->cpu_mags, nullptr);
		void *p = slab_alloc(c, FRAME_ATOMIC);
		ASSERT_NE(p, nullptr);
		EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (r.align ? r.align : 8), 0u);
		EXPECT_EQ(count(c->allocated_slabs), 1);
		slab_free(c, p);
		slab_cache_destroy(c);
	}
	expect_all_back();
}

TEST_F(Slab, MallocPicksTheSmallestFittingCache)
{
	struct row {
		size_t size;
		const char *cache;
	};
	const row rows[] = {
	    {0, "malloc-16"},
	    {1, "malloc-16"},
	    {16, "malloc-16"},
	    {17, "malloc-32"},
	    {32, "malloc-32"},
	    {33, "malloc-64"},
	    {1000, "malloc-1K"},
	    {1024, "malloc-1K"},
	    {1025, "malloc-2K"},
	    {8192, "malloc-8K"},
	    {(1 << 20) + 1, "malloc-2M"},
	    {4 << 20, "malloc-4M"},
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.size);
		void *p = malloc(r.size, FRAME_ATOMIC);
		ASSERT_NE(p, nullptr);
		EXPECT_STREQ(cache_of(p)->name, r.cache);
		memset(p, 0x5a, r.size);
		free(p);
	}
	free(nullptr);
	EXPECT_DEATH(malloc((4 << 20) + 1, FRAME_ATOMIC), "size <= \\(1 << SLAB_MAX_MALLOC_W\\)");
	expect_all_back();
}

TEST_F(Slab, WithoutMagazinesAnEmptySlabGoesBackAtOnce)
{
	slab_cache_t *c =
	    slab_cache_create("plain", 100, 0, nullptr, nullptr, SLAB_CACHE_NOMAGAZINE);
	EXPECT_EQ(c->cpu_mags, nullptr);
	const uint64_t start = free_frames();
	std::vector<void *> objs;
	for (size_t i = 0; i < c->objects + 1; i++)
		objs.push_back(slab_alloc(c, FRAME_ATOMIC));
	EXPECT_EQ(count(c->allocated_slabs), 2);
	EXPECT_EQ(count(c->allocated_objs), static_cast<int64_t>(c->objects + 1));
	EXPECT_EQ(free_frames(), start - 2);
	// The lone object of the second slab: its slab goes the moment it comes back.
	slab_free(c, objs.back());
	objs.pop_back();
	EXPECT_EQ(count(c->allocated_slabs), 1);
	EXPECT_EQ(free_frames(), start - 1);
	std::shuffle(objs.begin(), objs.end(), std::mt19937(5));
	for (void *p : objs)
		slab_free(c, p);
	EXPECT_EQ(count(c->allocated_slabs), 0);
	EXPECT_EQ(count(c->allocated_objs), 0);
	EXPECT_EQ(free_frames(), start);
	slab_cache_destroy(c);
	expect_all_back();
}

TEST_F(Slab, MagazinesFillAndRotate)
{
	slab_cache_t *c = slab_cache_create("mags", 64, 0, nullptr, nullptr, 0);
	slab_mag_cache_t &pair = c->cpu_mags[0];
	std::vector<void *> objs;
	for (int i = 0; i < 9; i++)
		objs.push_back(slab_alloc(c, FRAME_ATOMIC));

	for (int i = 0; i < 4; i++)
		slab_free(c, objs[static_cast<size_t>(i)]);
	ASSERT_NE(pair.current, nullptr);
	EXPECT_EQ(pair.current->busy, 4u);
	EXPECT_EQ(pair.last, nullptr);
	slab_magazine_t *first = pair.current;

	slab_free(c, objs[4]); // the fifth starts a new magazine
	EXPECT_EQ(pair.last, first);
	EXPECT_EQ(pair.current->busy, 1u);
	EXPECT_EQ(count(c->magazine_counter), 0);

	for (int i = 5; i < 8; i++)
		slab_free(c, objs[static_cast<size_t>(i)]);
	slab_free(c, objs[8]); // the ninth pushes the first full magazine to the list
	EXPECT_EQ(count(c->magazine_counter), 1);
	EXPECT_EQ(list_first(&c->magazines), &first->link);
	EXPECT_EQ(count(c->cached_objs), 9);
	EXPECT_EQ(count(c->allocated_objs), 0);

	// Allocation takes the newest objects first, without touching the slabs.
	const int64_t slabs = count(c->allocated_slabs);
	EXPECT_EQ(slab_alloc(c, FRAME_ATOMIC), objs[8]);
	EXPECT_EQ(slab_alloc(c, FRAME_ATOMIC), objs[7]);
	EXPECT_EQ(count(c->cached_objs), 7);
	EXPECT_EQ(count(c->allocated_slabs), slabs);
	slab_free(c, objs[7]);
	slab_free(c, objs[8]);

	slab_cache_destroy(c); // only magazines hold objects: reclaimed on the way
	expect_all_back();
}

TEST_F(Slab, ReclaimOldestMagazinesFirst)
{
	slab_cache_t *c = slab_cache_create("reclaim", 2048, 0, nullptr, nullptr, 0);
	ASSERT_EQ(c->objects, 4u);
	std::vector<void *> objs;
	for (int i = 0; i < 16; i++)
		objs.push_back(slab_alloc(c, FRAME_ATOMIC));
	EXPECT_EQ(count(c->allocated_slabs), 4);
	for (void *p : objs)
		slab_free(c, p);
	EXPECT_EQ(count(c->magazine_counter), 2);
	EXPECT_EQ(count(c->cached_objs), 16);

	// The oldest listed magazine holds the first slab's four objects: one frame, then stop.
	const uint64_t before = free_frames();
	size_t freed = slab_reclaim(0);
	EXPECT_GE(freed, 1u);
	EXPECT_EQ(count(c->magazine_counter), 1);
	EXPECT_EQ(count(c->allocated_slabs), 3);
	EXPECT_EQ(count(c->cached_objs), 12);

	freed += slab_reclaim(SLAB_RECLAIM_ALL);
	EXPECT_EQ(count(c->magazine_counter), 0);
	EXPECT_EQ(count(c->cached_objs), 0);
	EXPECT_EQ(count(c->allocated_slabs), 0);
	EXPECT_EQ(c->cpu_mags[0].current, nullptr);
	EXPECT_EQ(c->cpu_mags[0].last, nullptr);
	EXPECT_EQ(free_frames(), before + freed);
	slab_cache_destroy(c);
	expect_all_back();
}

// A destructor that gives an object of another cache back, as a thread record gives its window
// buffer back to the heap.
slab_cache_t *held_cache;

size_t free_held(void *obj)
{
	slab_free(held_cache, *static_cast<void **>(obj));
	return 0;
}

TEST_F(Slab, ReclaimingEverythingAlsoEmptiesTheMagazinesItsDestructorsFilled)
{
	// Made first, so the walk passes it before the holders' destructors free into it.
	held_cache = slab_cache_create("held", 1024, 0, nullptr, nullptr, 0);
	slab_cache_t *holders = slab_cache_create("holders", 256, 0, nullptr, free_held, 0);
	const uint64_t before = free_frames();
	std::vector<void *> objs;
	for (int i = 0; i < 12; i++) {
		void *o = slab_alloc(holders, FRAME_ATOMIC);
		*static_cast<void **>(o) = slab_alloc(held_cache, FRAME_ATOMIC);
		objs.push_back(o);
	}
	for (void *o : objs)
		slab_free(holders, o);
	ASSERT_EQ(count(holders->cached_objs), 12);
	ASSERT_EQ(count(held_cache->cached_objs), 0);

	// One reclaim leaves nothing parked, and every frame the objects took is back.
	slab_reclaim(SLAB_RECLAIM_ALL);
	for (slab_cache_t *c : {held_cache, holders}) {
		EXPECT_EQ(count(c->cached_objs), 0) << c->name;
		EXPECT_EQ(count(c->magazine_counter), 0) << c->name;
		EXPECT_EQ(count(c->allocated_slabs), 0) << c->name;
		EXPECT_EQ(c->cpu_mags[0].current, nullptr) << c->name;
		EXPECT_EQ(c->cpu_mags[0].last, nullptr) << c->name;
	}
	EXPECT_EQ(free_frames(), before);
	slab_cache_destroy(holders);
	slab_cache_destroy(held_cache);
	expect_all_back();
}

TEST_F(Slab, FrameShortageReclaimsMagazines)
{
	slab_cache_t *c = slab_cache_create("pressure", 4096, 0, nullptr, nullptr, 0);
	std::vector<void *> objs;
	for (int i = 0; i < 24; i++)
		objs.push_back(slab_alloc(c, FRAME_ATOMIC));
	for (void *p : objs)
		slab_free(c, p);
	ASSERT_EQ(count(c->cached_objs), 24);

	std::vector<uintptr_t> frames;
	while (uintptr_t f = frame_alloc(0, FRAME_ATOMIC | FRAME_NO_RECLAIM))
		frames.push_back(f);
	EXPECT_EQ(count(c->cached_objs), 24); // FRAME_NO_RECLAIM left them alone

	// Now the allocator asks for memory back, and gets the cached objects' slabs.
	while (uintptr_t f = frame_alloc(0, FRAME_ATOMIC))
		frames.push_back(f);
	EXPECT_EQ(count(c->cached_objs), 0);
	EXPECT_EQ(count(c->allocated_slabs), 0);

	// Exhausted for good: atomic requests fail, blocking ones without a thread halt.
	EXPECT_EQ(slab_alloc(c, FRAME_ATOMIC), nullptr);
	EXPECT_EQ(malloc(100, FRAME_ATOMIC), nullptr);
	EXPECT_EQ(count(c->allocated_objs), 0);
	EXPECT_DEATH(slab_alloc(c, 0), "Cannot wait for memory to become available.");

	for (uintptr_t f : frames)
		frame_free(f);
	slab_cache_destroy(c);
	expect_all_back();
}

struct ctor_state_t {
	int constructed = 0;
	int destructed = 0;
	int fail_at = -1;
	unsigned int last_flags = 0;
};
ctor_state_t ctor_state;

int test_ctor(void *obj, unsigned int flags)
{
	ctor_state.last_flags = flags;
	if (ctor_state.constructed++ == ctor_state.fail_at)
		return -1;
	*static_cast<uint64_t *>(obj) = 0xc0ffee;
	return 0;
}

size_t test_dtor(void *obj)
{
	EXPECT_EQ(*static_cast<uint64_t *>(obj), 0xc0ffeeu);
	ctor_state.destructed++;
	return 0;
}

TEST_F(Slab, FailingConstructorGivesTheObjectBackUndestructed)
{
	ctor_state = {};
	ctor_state.fail_at = 2;
	slab_cache_t *c =
	    slab_cache_create("ctor", 4096, 0, test_ctor, test_dtor, SLAB_CACHE_NOMAGAZINE);
	void *a = slab_alloc(c, FRAME_ATOMIC);
	void *b = slab_alloc(c, FRAME_ATOMIC);
	EXPECT_EQ(ctor_state.last_flags, FRAME_ATOMIC);
	EXPECT_EQ(slab_alloc(c, FRAME_ATOMIC), nullptr);
	EXPECT_EQ(ctor_state.destructed, 0);
	EXPECT_EQ(count(c->allocated_objs), 2);
	void *d = slab_alloc(c, FRAME_ATOMIC); // the refused object is free again
	ASSERT_NE(d, nullptr);
	EXPECT_EQ(count(c->allocated_slabs), 2);
	slab_free(c, a);
	slab_free(c, b);
	slab_free(c, d);
	EXPECT_EQ(ctor_state.destructed, 3);
	EXPECT_EQ(count(c->allocated_slabs), 0);
	slab_cache_destroy(c);
	expect_all_back();
}

TEST_F(Slab, DestroyingACacheInUseHalts)
{
	slab_cache_t *c = slab_cache_create("busy", 64, 0, nullptr, nullptr, 0);
	void *p = slab_alloc(c, FRAME_ATOMIC);
	EXPECT_DEATH(slab_cache_destroy(c), "Destroying cache that is not empty.");
	slab_free(c, p);
	slab_cache_destroy(c);
	expect_all_back();
}

TEST_F(Slab, FreeingToAnotherCacheHalts)
{
	slab_cache_t *a = slab_cache_create("a", 64, 0, nullptr, nullptr, SLAB_CACHE_NOMAGAZINE);
	slab_cache_t *b = slab_cache_create("b", 64, 0, nullptr, nullptr, SLAB_CACHE_NOMAGAZINE);
	void *p = slab_alloc(b, FRAME_ATOMIC);
	EXPECT_DEATH(slab_free(a, p), "slab->cache == cache");
	slab_free(b, p);
	slab_cache_destroy(a);
	slab_cache_destroy(b);
	expect_all_back();
}

TEST_F(Slab, Realloc)
{
	// Null behaves as malloc.
	auto *p = static_cast<uint8_t *>(realloc(nullptr, 40, FRAME_ATOMIC));
	ASSERT_NE(p, nullptr);
	EXPECT_STREQ(cache_of(p)->name, "malloc-64");
	for (int i = 0; i < 40; i++)
		p[i] = static_cast<uint8_t>(i);

	// Growing copies the old object; shrinking copies only the new size.
	auto *q = static_cast<uint8_t *>(realloc(p, 3000, FRAME_ATOMIC));
	ASSERT_NE(q, nullptr);
	for (int i = 0; i < 40; i++)
		EXPECT_EQ(q[i], i);
	auto *r = static_cast<uint8_t *>(malloc(16, FRAME_ATOMIC));
	memset(r, 0xee, 16);
	free(r);
	auto *s = static_cast<uint8_t *>(realloc(q, 10, FRAME_ATOMIC));
	ASSERT_NE(s, nullptr);
	EXPECT_STREQ(cache_of(s)->name, "malloc-16");
	for (int i = 0; i < 10; i++)
		EXPECT_EQ(s[i], i);

	// A failed reallocation returns null and leaves the old block to its owner.
	std::vector<uintptr_t> frames;
	while (uintptr_t f = frame_alloc(0, FRAME_ATOMIC))
		frames.push_back(f);
	EXPECT_EQ(realloc(s, 4 << 20, FRAME_ATOMIC), nullptr);
	for (int i = 0; i < 10; i++)
		EXPECT_EQ(s[i], i);
	for (uintptr_t f : frames)
		frame_free(f);

	// Size 0 frees and returns null.
	EXPECT_EQ(realloc(s, 0, FRAME_ATOMIC), nullptr);
	EXPECT_DEATH(
	    realloc(nullptr, (4 << 20) + 1, FRAME_ATOMIC), "size <= \\(1 << SLAB_MAX_MALLOC_W\\)");
	expect_all_back();
}

TEST_F(Slab, ListingShowsEveryCacheInCreationOrder)
{
	slab_cache_t *c = slab_cache_create("listed", 8192, 0, nullptr, nullptr, 0);
	void *p = slab_alloc(c, FRAME_ATOMIC);
	take_output();
	slab_print_list();
	std::string out = take_output();
	std::vector<std::string> lines;
	for (size_t pos = 0; pos < out.size();) {
		size_t e = out.find('\n', pos);
		lines.push_back(out.substr(pos, e - pos));
		pos = e + 1;
	}
	ASSERT_EQ(lines.size(), 1 + 3 + SLAB_MALLOC_CACHES + 1);
	EXPECT_EQ(lines[0],
	    "[slab name       ] [size  ] [pages ] [obj/pg] [slabs ] [cached] [alloc ] [ctl]");
	EXPECT_EQ(lines[1].substr(0, 14), "slab_magazine ");
	EXPECT_EQ(lines[2].substr(0, 11), "slab_cache ");
	EXPECT_EQ(lines[3].substr(0, 12), "slab_extern ");
	for (size_t i = 0; i < SLAB_MALLOC_CACHES; i++)
		EXPECT_EQ(lines[4 + i].substr(0, strlen(malloc_names[i]) + 1),
		    std::string(malloc_names[i]) + " ");
	char expect[128];
	snprintf(expect, sizeof(expect), "%-18s %8zu %8u %8zu %8ld %8ld %8ld %-5s", "listed",
	    size_t{8192}, 1u, size_t{1}, 1l, 0l, 1l, "out");
	EXPECT_EQ(lines.back(), expect);
	slab_free(c, p);
	slab_cache_destroy(c);
	expect_all_back();
}

TEST_F(Slab, RandomHeapPatternKeepsContents)
{
	std::mt19937 rng(21);
	struct block {
		uint8_t *p;
		size_t size;
		uint8_t fill;
	};
	std::vector<block> live;
	for (int step = 0; step < 4000; step++) {
		if (live.empty() || rng() % 8 < 5) {
			size_t size = size_t{1} << (rng() % 17);
			size += rng() % size;
			auto *p = static_cast<uint8_t *>(malloc(size, FRAME_ATOMIC));
			if (!p)
				continue;
			uint8_t fill = static_cast<uint8_t>(rng());
			memset(p, fill, size);
			live.push_back({p, size, fill});
		} else {
			size_t i = rng() % live.size();
			block b = live[i];
			ASSERT_EQ(b.p[0], b.fill);
			ASSERT_EQ(b.p[b.size - 1], b.fill);
			ASSERT_EQ(b.p[b.size / 2], b.fill);
			if (rng() % 4 == 0) {
				size_t size = 1 + rng() % 20000;
				auto *q = static_cast<uint8_t *>(realloc(b.p, size, FRAME_ATOMIC));
				if (q) {
					for (size_t k = 0; k < std::min(size, b.size); k += 97)
						ASSERT_EQ(q[k], b.fill);
					memset(q, b.fill, size);
					live[i] = {q, size, b.fill};
				}
				continue;
			}
			free(b.p);
			live.erase(live.begin() + static_cast<long>(i));
		}
	}
	for (block &b : live)
		free(b.p);
	expect_all_back();
}

TEST_F(Slab, DeferredMagazinesArriveWithTheProcessorCaches)
{
	boot_t b;
	b.slab = true;
	b.cpucache = false;
	boot(b);
	for (slab_cache_t *c : malloc_caches) {
		EXPECT_EQ(c->flags & SLAB_CACHE_MAGDEFERRED, SLAB_CACHE_MAGDEFERRED);
		EXPECT_EQ(c->cpu_mags, nullptr);
	}
	void *p = malloc(100, FRAME_ATOMIC);
	free(p); // no magazines yet: straight back to the slab
	EXPECT_EQ(count(malloc_caches[3]->cached_objs), 0);
	EXPECT_DEATH(
	    slab_cache_create("early", 64, 0, nullptr, nullptr, 0), "_slab_initialized >= 2");

	static cpu_t cpu;
	cpu = {};
	THE->cpu = &cpu;
	slab_enable_cpucache();
	for (slab_cache_t *c : malloc_caches) {
		EXPECT_EQ(c->flags & SLAB_CACHE_MAGDEFERRED, 0u);
		EXPECT_NE(c->cpu_mags, nullptr);
	}
	p = malloc(100, FRAME_ATOMIC);
	free(p);
	EXPECT_EQ(count(malloc_caches[3]->cached_objs), 1);

	// Without a processor record the magazines are passed by.
	THE->cpu = nullptr;
	p = malloc(100, FRAME_ATOMIC);
	EXPECT_EQ(count(malloc_caches[3]->cached_objs), 1);
	free(p);
	EXPECT_EQ(count(malloc_caches[3]->cached_objs), 1);
	THE->cpu = &cpu;
}

} // namespace
