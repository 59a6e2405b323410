// Slab allocator: named caches of fixed-size objects with per-processor magazines.
#pragma once

#include <adt/list.h>
#include <atomic.h>
#include <mm/frame.h>
#include <synch/spinlock.h>
#include <typedefs.h>

constexpr size_t SLAB_MAG_SIZE = 4;  // slots of a magazine

// Heap blocks from 2^SLAB_MIN_MALLOC_W to 2^SLAB_MAX_MALLOC_W bytes.
constexpr unsigned SLAB_MIN_MALLOC_W = 4;
constexpr unsigned SLAB_MAX_MALLOC_W = 22;
constexpr size_t SLAB_MALLOC_CACHES = SLAB_MAX_MALLOC_W - SLAB_MIN_MALLOC_W + 1;

// Objects below this size keep their slab record inside the slab.
constexpr size_t SLAB_INSIDE_SIZE = 1024;

// Cache flags.
constexpr unsigned SLAB_CACHE_NOMAGAZINE = 0x1;
constexpr unsigned SLAB_CACHE_SLINSIDE = 0x2;
// Starts without magazines; slab_enable_cpucache gives them.
constexpr unsigned SLAB_CACHE_MAGDEFERRED = 0x4 | SLAB_CACHE_NOMAGAZINE;

// Reclaim flag: also empty the per-processor magazines.
constexpr unsigned SLAB_RECLAIM_ALL = 0x1;

struct slab_magazine_t {
	link_t link;  // in the cache's magazines list
	size_t busy;  // filled slots
	size_t size;  // SLAB_MAG_SIZE
	void *objs[SLAB_MAG_SIZE];
};

struct slab_mag_cache_t {
	slab_magazine_t *current;
	slab_magazine_t *last;
	spinlock_t lock;
};

struct slab_cache_t;

struct slab_t {
	slab_cache_t *cache;
	link_t link;       // in full_slabs or partial_slabs
	uintptr_t start;   // kernel address of the first object and of the slab's frames
	size_t available;  // free objects
	size_t nextavail;  // index of the first free object
};

struct slab_cache_t {
	const char *name;
	link_t link;  // in slab_cache_list
	size_t size;  // object size, a multiple of the alignment
	int (*constructor)(void *obj, unsigned int kmflag);  // non-zero fails the allocation
	size_t (*destructor)(void *obj);                     // frames it freed
	unsigned int flags;
	uint8_t order;   // a slab is 2^order frames
	size_t objects;  // per slab

	atomic_t allocated_slabs;
	atomic_t allocated_objs;
	atomic_t cached_objs;
	atomic_t magazine_counter;

	link_t full_slabs;
	link_t partial_slabs;  // a slab with every object free is returned at once
	spinlock_t slablock;

	link_t magazines;  // full magazines on no processor
	spinlock_t maglock;

	slab_mag_cache_t *cpu_mags;  // one pair per processor; null without magazines
};

extern int _slab_initialized;
extern const char *malloc_names[SLAB_MALLOC_CACHES];
extern slab_cache_t *malloc_caches[SLAB_MALLOC_CACHES];

void slab_cache_init();
void slab_enable_cpucache();

slab_cache_t *slab_cache_create(const char *name, size_t size, size_t align,
    int (*constructor)(void *obj, unsigned int kmflag), size_t (*destructor)(void *obj),
    unsigned int flags);
void slab_cache_destroy(slab_cache_t *cache);

void *slab_alloc(slab_cache_t *cache, unsigned int flags);
void slab_free(slab_cache_t *cache, void *obj);
size_t slab_reclaim(unsigned int flags);
// Calls fn for every cache, in creation order, under the cache list's lock (fn must not sleep).
void slab_cache_walk(void (*fn)(slab_cache_t *cache, void *arg), void *arg);

void slab_print_list();

// The kernel heap: 19 caches of 16 bytes to 4 MiB. Without FRAME_ATOMIC an allocation sleeps
// rather than fail.
void *malloc(size_t size, unsigned int flags);
void *realloc(void *ptr, size_t size, unsigned int flags);
void free(void *ptr);
