// Slab allocator: caches, slabs, per-processor magazines, reclaim, and the kernel heap on top.
#include <arch/asm.h>
#include <arch/mm/page.h>
#include <config.h>
#include <cpu.h>
#include <debug.h>
#include <lib/memfnc.h>
#include <macros.h>
#include <mm/frame.h>
#include <mm/slab.h>
#include <debug/fault_inject.h>
#include <panic.h>
#include <print.h>
#include <the.h>

int _slab_initialized;

const char *malloc_names[SLAB_MALLOC_CACHES] = {
    "malloc-16",
    "malloc-32",
    "malloc-64",
    "malloc-128",
    "malloc-256",
    "malloc-512",
    "malloc-1K",
    "malloc-2K",
    "malloc-4K",
    "malloc-8K",
    "malloc-16K",
    "malloc-32K",
    "malloc-64K",
    "malloc-128K",
    "malloc-256K",
    "malloc-512K",
    "malloc-1M",
    "malloc-2M",
    "malloc-4M",
};

slab_cache_t *malloc_caches[SLAB_MALLOC_CACHES];

namespace {

link_t slab_cache_list;          // every cache, in creation order
irq_spinlock_t slab_cache_lock;  // guards slab_cache_list

slab_cache_t mag_cache;           // "slab_magazine": the magazines themselves
slab_cache_t slab_cache_cache;    // "slab_cache": the cache records
slab_cache_t *slab_extern_cache;  // "slab_extern": slab records kept outside their slabs

inline uint8_t fnzb(uint64_t x)
{
	return x <= 1 ? 0 : static_cast<uint8_t>(msb_index(x));
}

// A statistics counter changed by the only writer that can run: interrupts are off on the only
// processor. Readers still see whole values; the bus-locked update would buy nothing here.
inline void counter_add(atomic_t *counter, int64_t delta)
{
	counter->count = counter->count + static_cast<uint64_t>(delta);
}

size_t slab_bytes(slab_cache_t *cache)
{
	return FRAMES2SIZE(size_t{1} << cache->order);
}

size_t slab_max_badness(slab_cache_t *cache)
{
	return slab_bytes(cache) / 4;
}

size_t slab_header(slab_cache_t *cache)
{
	return (cache->flags & SLAB_CACHE_SLINSIDE) ? sizeof(slab_t) : 0;
}

size_t comp_objects(slab_cache_t *cache)
{
	return (slab_bytes(cache) - slab_header(cache)) / cache->size;
}

size_t badness(slab_cache_t *cache)
{
	return slab_bytes(cache) - slab_header(cache) - comp_objects(cache) * cache->size;
}

// The free chain runs through the first word of every free object.
size_t &chain_word(uintptr_t obj)
{
	return *reinterpret_cast<size_t *>(obj);
}

slab_t *obj2slab(void *obj)
{
	return static_cast<slab_t *>(
	    frame_get_parent(ADDR2PFN(KA2PA(reinterpret_cast<uintptr_t>(obj))), 0));
}

// Slabs.

// A new slab of 2^order frames with every object free; null when memory is short.
slab_t *slab_space_alloc(slab_cache_t *cache, unsigned int flags)
{
	size_t zone = 0;
	uintptr_t data = frame_alloc_generic(cache->order, FRAME_KA | flags, &zone);
	if (!data)
		return nullptr;

	slab_t *slab;
	if (cache->flags & SLAB_CACHE_SLINSIDE) {
		slab = reinterpret_cast<slab_t *>(data + slab_bytes(cache) - sizeof(slab_t));
	} else {
		slab = static_cast<slab_t *>(slab_alloc(slab_extern_cache, flags));
		if (!slab) {
			frame_free(KA2PA(data));
			return nullptr;
		}
	}

	pfn_t pfn = ADDR2PFN(KA2PA(data));
	for (size_t i = 0; i < (size_t{1} << cache->order); i++)
		frame_set_parent(pfn + i, slab, zone);

	slab->start = data;
	slab->available = cache->objects;
	slab->nextavail = 0;
	slab->cache = cache;
	link_initialize(&slab->link);

	for (size_t i = 0; i < cache->objects; i++)
		chain_word(data + i * cache->size) = i + 1;

	atomic_inc(&cache->allocated_slabs);
	return slab;
}

// Returns the slab's frames (and its outside record); the frames freed.
size_t slab_space_free(slab_cache_t *cache, slab_t *slab)
{
	uintptr_t start = slab->start;
	if (!(cache->flags & SLAB_CACHE_SLINSIDE))
		slab_free(slab_extern_cache, slab);
	frame_free(KA2PA(start));  // an inside record goes with the frames

	atomic_dec(&cache->allocated_slabs);
	return size_t{1} << cache->order;
}

// Puts an object back into its slab; the frames freed by the destructor and the slab.
size_t slab_obj_return(slab_cache_t *cache, void *obj, slab_t *slab, bool destruct)
{
	if (!slab)
		slab = obj2slab(obj);

	ASSERT(slab->cache == cache);

	size_t freed = 0;
	if (destruct && cache->destructor)
		freed = cache->destructor(obj);

	spinlock_lock(&cache->slablock);
	ASSERT(slab->available < cache->objects);

	uintptr_t addr = reinterpret_cast<uintptr_t>(obj);
	chain_word(addr) = slab->nextavail;
	slab->nextavail = (addr - slab->start) / cache->size;
	slab->available++;

	if (slab->available == cache->objects) {
		// Every object is back: the memory goes back at once.
		list_remove(&slab->link);
		spinlock_unlock(&cache->slablock);
		return freed + slab_space_free(cache, slab);
	}

	if (slab->available == 1) {
		// It was full.
		list_remove(&slab->link);
		list_prepend(&slab->link, &cache->partial_slabs);
	}

	spinlock_unlock(&cache->slablock);
	return freed;
}

size_t slab_obj_destroy(slab_cache_t *cache, void *obj, slab_t *slab)
{
	return slab_obj_return(cache, obj, slab, true);
}

// An object from the slab layer; null when no slab can be made or the constructor refuses.
void *slab_obj_create(slab_cache_t *cache, unsigned int flags)
{
	slab_t *slab;

	spinlock_lock(&cache->slablock);
	if (list_empty(&cache->partial_slabs)) {
		// The frame allocator may sleep or reclaim: never with slablock held.
		spinlock_unlock(&cache->slablock);
		slab = slab_space_alloc(cache, flags);
		if (!slab)
			return nullptr;
		spinlock_lock(&cache->slablock);
	} else {
		slab = list_get_instance(list_first(&cache->partial_slabs), slab_t, link);
		list_remove(&slab->link);
	}

	uintptr_t obj = slab->start + slab->nextavail * cache->size;
	slab->nextavail = chain_word(obj);
	slab->available--;

	if (!slab->available)
		list_prepend(&slab->link, &cache->full_slabs);
	else
		list_prepend(&slab->link, &cache->partial_slabs);

	spinlock_unlock(&cache->slablock);

	void *res = reinterpret_cast<void *>(obj);
	if (cache->constructor && cache->constructor(res, flags)) {
		// Never constructed, so never destructed.
		slab_obj_return(cache, res, slab, false);
		return nullptr;
	}
	return res;
}

// Magazines.

// Takes the first (newest) or last (oldest) magazine of the cache's list, or null.
slab_magazine_t *get_mag_from_cache(slab_cache_t *cache, bool first)
{
	slab_magazine_t *mag = nullptr;

	spinlock_lock(&cache->maglock);
	if (!list_empty(&cache->magazines)) {
		link_t *cur = first ? list_first(&cache->magazines) : list_last(&cache->magazines);
		mag = list_get_instance(cur, slab_magazine_t, link);
		list_remove(&mag->link);
		atomic_dec(&cache->magazine_counter);
	}
	spinlock_unlock(&cache->maglock);
	return mag;
}

void put_mag_to_cache(slab_cache_t *cache, slab_magazine_t *mag)
{
	spinlock_lock(&cache->maglock);
	list_prepend(&mag->link, &cache->magazines);
	atomic_inc(&cache->magazine_counter);
	spinlock_unlock(&cache->maglock);
}

// Sends every object of the magazine back to its slab and frees the magazine; frames freed,
// the magazine's own slab included.
size_t magazine_destroy(slab_cache_t *cache, slab_magazine_t *mag)
{
	size_t frames = 0;
	for (size_t i = 0; i < mag->busy; i++) {
		frames += slab_obj_destroy(cache, mag->objs[i], nullptr);
		atomic_dec(&cache->cached_objs);
	}
	// The magazines' cache has no magazines: the record goes straight back to its slab.
	ipl_t ipl = interrupts_disable();
	frames += slab_obj_destroy(&mag_cache, mag, nullptr);
	counter_add(&mag_cache.allocated_objs, -1);
	interrupts_restore(ipl);
	return frames;
}

bool cache_has_magazines(slab_cache_t *cache)
{
	return !(cache->flags & SLAB_CACHE_NOMAGAZINE) && cache->cpu_mags;
}

// The processor's magazine with an object in it, exchanging with the cache's list if needed.
// The processor's pair lock is held.
slab_magazine_t *get_full_current_mag(slab_cache_t *cache)
{
	slab_mag_cache_t *pair = &cache->cpu_mags[CPU->id];
	slab_magazine_t *cmag = pair->current;
	slab_magazine_t *lastmag = pair->last;

	if (cmag) {
		if (cmag->busy)
			return cmag;
		if (lastmag && lastmag->busy) {
			pair->current = lastmag;
			pair->last = cmag;
			return lastmag;
		}
	}

	slab_magazine_t *newmag = get_mag_from_cache(cache, true);
	if (!newmag)
		return nullptr;

	if (lastmag)
		magazine_destroy(cache, lastmag);

	pair->last = cmag;
	pair->current = newmag;
	return newmag;
}

// The processor's magazine with a free slot, making a new one if needed; pair lock held.
slab_magazine_t *make_empty_current_mag(slab_cache_t *cache)
{
	slab_mag_cache_t *pair = &cache->cpu_mags[CPU->id];
	slab_magazine_t *cmag = pair->current;
	slab_magazine_t *lastmag = pair->last;

	if (cmag) {
		if (cmag->busy < cmag->size)
			return cmag;
		if (lastmag && lastmag->busy < lastmag->size) {
			pair->current = lastmag;
			pair->last = cmag;
			return lastmag;
		}
	}

	// No reclaim from here: it would come back to these magazines.
	auto *newmag =
	    static_cast<slab_magazine_t *>(slab_alloc(&mag_cache, FRAME_ATOMIC | FRAME_NO_RECLAIM));
	if (!newmag)
		return nullptr;
	newmag->size = SLAB_MAG_SIZE;
	newmag->busy = 0;
	link_initialize(&newmag->link);

	if (lastmag)
		put_mag_to_cache(cache, lastmag);

	pair->last = cmag;
	pair->current = newmag;
	return newmag;
}

void *magazine_obj_get(slab_cache_t *cache)
{
	if (!CPU)
		return nullptr;

	// Interrupts are off: on the only processor that excludes every other user of the pair,
	// as its lock would, and the lock would only count preemption off and on again.
	slab_magazine_t *mag = get_full_current_mag(cache);
	if (!mag)
		return nullptr;

	void *obj = mag->objs[--mag->busy];
	counter_add(&cache->cached_objs, -1);
	return obj;
}

bool magazine_obj_put(slab_cache_t *cache, void *obj)
{
	if (!CPU)
		return false;

	// Interrupts off stand for the pair lock, as in magazine_obj_get.
	slab_magazine_t *mag = make_empty_current_mag(cache);
	if (!mag)
		return false;

	mag->objs[mag->busy++] = obj;
	counter_add(&cache->cached_objs, 1);
	return true;
}

// Gives the cache its per-processor pairs; a cache that cannot have them works without.
void make_magcache(slab_cache_t *cache)
{
	ASSERT(_slab_initialized >= 2);

	// No reclaim: cache creation may hold slab_cache_lock, which reclaim takes.
	cache->cpu_mags = static_cast<slab_mag_cache_t *>(
	    malloc(sizeof(slab_mag_cache_t) * config.cpu_count, FRAME_ATOMIC | FRAME_NO_RECLAIM));
	if (!cache->cpu_mags) {
		cache->flags |= SLAB_CACHE_NOMAGAZINE;
		return;
	}

	memsetb(cache->cpu_mags, sizeof(slab_mag_cache_t) * config.cpu_count, 0);
	for (size_t i = 0; i < config.cpu_count; i++)
		spinlock_initialize(&cache->cpu_mags[i].lock, "slab.cache.mag_cache[].lock");
}

void _slab_cache_create(slab_cache_t *cache, const char *name, size_t size, size_t align,
    int (*constructor)(void *obj, unsigned int kmflag), size_t (*destructor)(void *obj),
    unsigned int flags)
{
	memsetb(cache, sizeof(*cache), 0);
	cache->name = name;

	if (align < sizeof(sysarg_t))
		align = sizeof(sysarg_t);
	// Every object holds at least the free-chain word.
	if (size < sizeof(sysarg_t))
		size = sizeof(sysarg_t);
	size = ALIGN_UP(size, align);

	cache->size = size;
	cache->constructor = constructor;
	cache->destructor = destructor;
	cache->flags = flags;

	list_initialize(&cache->full_slabs);
	list_initialize(&cache->partial_slabs);
	list_initialize(&cache->magazines);
	spinlock_initialize(&cache->slablock, "slab.cache.slablock");
	spinlock_initialize(&cache->maglock, "slab.cache.maglock");

	if (!(cache->flags & SLAB_CACHE_NOMAGAZINE))
		make_magcache(cache);

	if (cache->size < SLAB_INSIDE_SIZE)
		cache->flags |= SLAB_CACHE_SLINSIDE;

	if (cache->size <= FRAME_SIZE)
		cache->order = 0;
	else
		cache->order = static_cast<uint8_t>(fnzb(SIZE2FRAMES(cache->size) - 1) + 1);

	while (badness(cache) > slab_max_badness(cache))
		cache->order++;

	cache->objects = comp_objects(cache);

	// The record fits into the waste.
	if (badness(cache) > sizeof(slab_t))
		cache->flags |= SLAB_CACHE_SLINSIDE;

	irq_spinlock_lock(&slab_cache_lock, true);
	list_append(&cache->link, &slab_cache_list);
	irq_spinlock_unlock(&slab_cache_lock, true);
}

size_t _slab_reclaim(slab_cache_t *cache, unsigned int flags)
{
	if (!cache_has_magazines(cache))
		return 0;

	size_t frames = 0;

	// Oldest magazines first; without SLAB_RECLAIM_ALL stop as soon as something came back.
	atomic_count_t magcount = atomic_get(&cache->magazine_counter);
	for (atomic_count_t i = 0; i < magcount; i++) {
		slab_magazine_t *mag = get_mag_from_cache(cache, false);
		if (!mag)
			break;
		frames += magazine_destroy(cache, mag);
		if (!(flags & SLAB_RECLAIM_ALL) && frames)
			break;
	}

	if (flags & SLAB_RECLAIM_ALL) {
		for (size_t i = 0; i < config.cpu_count; i++) {
			slab_mag_cache_t *pair = &cache->cpu_mags[i];
			spinlock_lock(&pair->lock);
			if (pair->current)
				frames += magazine_destroy(cache, pair->current);
			if (pair->last)
				frames += magazine_destroy(cache, pair->last);
			pair->current = nullptr;
			pair->last = nullptr;
			spinlock_unlock(&pair->lock);
		}
	}

	return frames;
}

// Emptying every magazine gives up after this many walks over the caches.
constexpr unsigned SLAB_RECLAIM_WALKS = 8;

// Whether a cache holds a magazine, listed or a processor's; slab_cache_lock held.
bool any_magazines()
{
	for (slab_cache_t *cache : list_items<&slab_cache_t::link>(&slab_cache_list)) {
		if (!cache_has_magazines(cache))
			continue;
		if (atomic_get(&cache->magazine_counter) != 0)
			return true;
		for (size_t i = 0; i < config.cpu_count; i++) {
			if (cache->cpu_mags[i].current || cache->cpu_mags[i].last)
				return true;
		}
	}
	return false;
}

void _slab_free(slab_cache_t *cache, void *obj, slab_t *slab)
{
	ipl_t ipl = interrupts_disable();

	if (!cache_has_magazines(cache) || !magazine_obj_put(cache, obj))
		slab_obj_destroy(cache, obj, slab);

	counter_add(&cache->allocated_objs, -1);
	interrupts_restore(ipl);
}

}  // namespace

slab_cache_t *slab_cache_create(const char *name, size_t size, size_t align,
    int (*constructor)(void *obj, unsigned int kmflag), size_t (*destructor)(void *obj),
    unsigned int flags)
{
	auto *cache = static_cast<slab_cache_t *>(slab_alloc(&slab_cache_cache, 0));
	_slab_cache_create(cache, name, size, align, constructor, destructor, flags);
	return cache;
}

void slab_cache_destroy(slab_cache_t *cache)
{
	irq_spinlock_lock(&slab_cache_lock, true);
	list_remove(&cache->link);
	irq_spinlock_unlock(&slab_cache_lock, true);

	// Whatever sits in magazines goes back first; only objects handed out keep slabs alive.
	_slab_reclaim(cache, SLAB_RECLAIM_ALL);

	if (!list_empty(&cache->full_slabs) || !list_empty(&cache->partial_slabs))
		panic("Destroying cache that is not empty.");

	if (!(cache->flags & SLAB_CACHE_NOMAGAZINE) && cache->cpu_mags)
		free(cache->cpu_mags);

	slab_free(&slab_cache_cache, cache);
}

void *slab_alloc(slab_cache_t *cache, unsigned int flags)
{
	if (fault_inject_fail(FAULT_SLAB, flags))
		return nullptr;
	ipl_t ipl = interrupts_disable();

	void *result = nullptr;
	if (cache_has_magazines(cache))
		result = magazine_obj_get(cache);
	if (!result)
		result = slab_obj_create(cache, flags);

	if (result)
		counter_add(&cache->allocated_objs, 1);
	interrupts_restore(ipl);
	return result;
}

void slab_free(slab_cache_t *cache, void *obj)
{
	_slab_free(cache, obj, nullptr);
}

size_t slab_reclaim(unsigned int flags)
{
	// Frames may be short before there are any caches.
	if (!_slab_initialized)
		return 0;

	irq_spinlock_lock(&slab_cache_lock, true);

	// A destructor may free into a cache the walk has passed (a thread record gives its window
	// buffer back to the heap), which parks the object in a new magazine: emptying everything
	// walks again until no magazine is left. Each walk destroys objects and makes none, so the
	// chains of destructors end; the bound only keeps a walk from running for good.
	size_t frames = 0;
	for (unsigned walk = 0; walk < SLAB_RECLAIM_WALKS; walk++) {
		for (slab_cache_t *cache : list_items<&slab_cache_t::link>(&slab_cache_list))
			frames += _slab_reclaim(cache, flags);
		if (!(flags & SLAB_RECLAIM_ALL) || !any_magazines())
			break;
	}

	irq_spinlock_unlock(&slab_cache_lock, true);
	return frames;
}

void slab_print_list()
{
	printf("[slab name       ] [size  ] [pages ] [obj/pg] [slabs ] [cached] [alloc ] [ctl]\n");

	// Printing may be slow: the fields are read under the lock and printed after it; the walk
	// then starts again from the head and skips what was already printed.
	for (size_t skip = 0;; skip++) {
		irq_spinlock_lock(&slab_cache_lock, true);

		slab_cache_t *cache = nullptr;
		size_t i = 0;
		for (slab_cache_t *c : list_items<&slab_cache_t::link>(&slab_cache_list)) {
			if (i++ == skip) {
				cache = c;
				break;
			}
		}

		if (!cache) {
			irq_spinlock_unlock(&slab_cache_lock, true);
			break;
		}

		const char *name = cache->name;
		uint8_t order = cache->order;
		size_t size = cache->size;
		size_t objects = cache->objects;
		long allocated_slabs = static_cast<long>(atomic_get(&cache->allocated_slabs));
		long cached_objs = static_cast<long>(atomic_get(&cache->cached_objs));
		long allocated_objs = static_cast<long>(atomic_get(&cache->allocated_objs));
		unsigned int flags = cache->flags;

		irq_spinlock_unlock(&slab_cache_lock, true);

		printf("%-18s %8zu %8u %8zu %8ld %8ld %8ld %-5s\n", name, size, 1u << order,
		    objects, allocated_slabs, cached_objs, allocated_objs,
		    (flags & SLAB_CACHE_SLINSIDE) ? "in" : "out");
	}
}

void slab_cache_init()
{
	list_initialize(&slab_cache_list);
	irq_spinlock_initialize(&slab_cache_lock, "slab_cache_lock");

	_slab_cache_create(&mag_cache, "slab_magazine", sizeof(slab_magazine_t), sizeof(uintptr_t),
	    nullptr, nullptr, SLAB_CACHE_NOMAGAZINE | SLAB_CACHE_SLINSIDE);
	_slab_cache_create(&slab_cache_cache, "slab_cache", sizeof(slab_cache_t), sizeof(uintptr_t),
	    nullptr, nullptr, SLAB_CACHE_NOMAGAZINE | SLAB_CACHE_SLINSIDE);
	slab_extern_cache = slab_cache_create("slab_extern", sizeof(slab_t), 0, nullptr, nullptr,
	    SLAB_CACHE_SLINSIDE | SLAB_CACHE_MAGDEFERRED);

	for (size_t i = 0; i < SLAB_MALLOC_CACHES; i++) {
		malloc_caches[i] =
		    slab_cache_create(malloc_names[i], size_t{1} << (i + SLAB_MIN_MALLOC_W), 0,
		        nullptr, nullptr, SLAB_CACHE_MAGDEFERRED);
	}

	_slab_initialized = 1;
}

void slab_enable_cpucache()
{
	_slab_initialized = 2;

	// Boot runs with interrupts disabled already.
	spinlock_lock(&slab_cache_lock.lock);
	for (slab_cache_t *cache : list_items<&slab_cache_t::link>(&slab_cache_list)) {
		if ((cache->flags & SLAB_CACHE_MAGDEFERRED) != SLAB_CACHE_MAGDEFERRED)
			continue;
		cache->flags &= ~SLAB_CACHE_MAGDEFERRED;
		make_magcache(cache);
	}
	spinlock_unlock(&slab_cache_lock.lock);
}

// The kernel heap.

namespace {

// The heap cache of a request: fnzb(size - 1) - SLAB_MIN_MALLOC_W + 1, sizes below 16 counting as
// 16. Most requests are small: a table answers those by the 16-byte step they fall into, the bit
// search only the rest.
constexpr size_t MALLOC_SMALL_MAX = 1024;

struct malloc_small_table {
	uint8_t index[MALLOC_SMALL_MAX >> SLAB_MIN_MALLOC_W];
	constexpr malloc_small_table() : index()
	{
		for (size_t step = 0; step < (MALLOC_SMALL_MAX >> SLAB_MIN_MALLOC_W); step++) {
			// Sizes step * 16 + 1 to (step + 1) * 16: the cache of the largest.
			size_t size = (step + 1) << SLAB_MIN_MALLOC_W;
			uint8_t idx = 0;
			while ((size_t{1} << (idx + SLAB_MIN_MALLOC_W)) < size)
				idx++;
			index[step] = idx;
		}
	}
};
constexpr malloc_small_table malloc_small;
static_assert(malloc_small.index[0] == 0 && malloc_small.index[1] == 1 &&
    malloc_small.index[2] == 2 && malloc_small.index[3] == 2 && malloc_small.index[63] == 6);

inline size_t malloc_index(size_t size)
{
	if (size <= MALLOC_SMALL_MAX)
		return size == 0 ? 0 : malloc_small.index[(size - 1) >> SLAB_MIN_MALLOC_W];
	return fnzb(size - 1) - SLAB_MIN_MALLOC_W + 1;
}

}  // namespace

void *malloc(size_t size, unsigned int flags)
{
	ASSERT(_slab_initialized);
	ASSERT(size <= (1 << SLAB_MAX_MALLOC_W));
	if (fault_inject_fail(FAULT_HEAP, flags))
		return nullptr;

	return slab_alloc(malloc_caches[malloc_index(size)], flags);
}

void *realloc(void *ptr, size_t size, unsigned int flags)
{
	ASSERT(_slab_initialized);
	ASSERT(size <= (1 << SLAB_MAX_MALLOC_W));

	void *new_ptr = nullptr;
	if (size > 0) {
		new_ptr = malloc(size, flags);
		// A failed enlargement leaves the caller its old block.
		if (!new_ptr)
			return nullptr;
	}

	if (ptr) {
		slab_t *slab = obj2slab(ptr);
		if (new_ptr)
			memcpy(new_ptr, ptr, min(size, slab->cache->size));
		_slab_free(slab->cache, ptr, slab);
	}

	return new_ptr;
}

void free(void *ptr)
{
	if (!ptr)
		return;

	slab_t *slab = obj2slab(ptr);
	_slab_free(slab->cache, ptr, slab);
}

void slab_cache_walk(void (*fn)(slab_cache_t *cache, void *arg), void *arg)
{
	irq_spinlock_lock(&slab_cache_lock, true);
	for (slab_cache_t *cache : list_items<&slab_cache_t::link>(&slab_cache_list))
		fn(cache, arg);
	irq_spinlock_unlock(&slab_cache_lock, true);
}
