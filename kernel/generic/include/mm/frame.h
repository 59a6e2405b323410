// Physical memory frames: frame numbers, frame records and frame allocation over the zones.
#pragma once

#include <adt/list.h>
#include <arch/mm/frame.h>
#include <mm/buddy.h>
#include <mm/zone.h>
#include <debug.h>
#include <synch/spinlock.h>
#include <typedefs.h>

constexpr pfn_t ADDR2PFN(uintptr_t addr)
{
	return addr >> FRAME_WIDTH;
}

constexpr uintptr_t PFN2ADDR(pfn_t frame)
{
	return static_cast<uintptr_t>(frame) << FRAME_WIDTH;
}

constexpr size_t FRAMES2SIZE(size_t frames)
{
	return frames << FRAME_WIDTH;
}

constexpr size_t SIZE2FRAMES(size_t size)
{
	return size == 0 ? 0 : ((size - 1) >> FRAME_WIDTH) + 1;
}

// Is the frame number a multiple of 2^order, as the head of a block of that order must be?
constexpr bool IS_BUDDY_ORDER_OK(pfn_t index, uint8_t order)
{
	return (index & ((pfn_t{1} << order) - 1)) == 0;
}

// Frame allocation flags.
using frame_flags_t = unsigned int;
constexpr frame_flags_t FRAME_KA = 0x1;          // return the kernel address of the block
constexpr frame_flags_t FRAME_ATOMIC = 0x2;      // never sleep: 0 on shortage
constexpr frame_flags_t FRAME_NO_RECLAIM = 0x4;  // do not ask the slab allocator for memory

struct frame_t {
	uint64_t refcount;  // 0 when free; references of an allocated block's head
	uint8_t buddy_order;
	link_t buddy_link;
	void *parent;  // owner; the slab allocator keeps the frame's slab here
};

// The order a kept-aside frame carries: no buddy ever matches it, so none merges with it.
constexpr uint8_t FRAME_ORDER_CACHED = BUDDY_SYSTEM_INNER_BLOCK - 1;

// The zone lookups and the order-0 cache of zone.h, inline on the frame allocator's fast path.
inline size_t find_zone(pfn_t frame, size_t count, size_t hint)
{
	if (zones.count == 0)
		return ZONE_NONE;
	if (hint >= zones.count)
		hint = 0;

	size_t i = hint;
	do {
		zone_t *z = &zones.info[i];
		if (z->base <= frame && z->base + z->count >= frame + count)
			return i;
		i++;
		if (i >= zones.count)
			i = 0;
	} while (i != hint);

	return ZONE_NONE;
}

inline bool zone_frame_cache_put(zone_t *zone, size_t frame_idx)
{
	if (!zone_flags_available(zone->flags))
		return false;
	ASSERT(frame_idx < zone->count);
	frame_t *frame = &zone->frames[frame_idx];
	if (frame->refcount != 1 || frame->buddy_order != 0 || zone->cached == ZONE_FRAME_CACHE)
		return false;

	frame->refcount = 0;
	frame->buddy_order = FRAME_ORDER_CACHED;
	zone->cache[zone->cached++] = static_cast<uint32_t>(frame_idx);
	zone->free_count++;
	zone->busy_count--;
	return true;
}

inline size_t zone_frame_cache_take(zone_t *zone)
{
	if (zone->cached == 0)
		return ZONE_NONE;

	size_t frame_idx = zone->cache[--zone->cached];
	frame_t *frame = &zone->frames[frame_idx];
	ASSERT(frame->refcount == 0 && frame->buddy_order == FRAME_ORDER_CACHED);
	frame->refcount = 1;
	frame->buddy_order = 0;
	zone->free_count--;
	zone->busy_count++;
	return frame_idx;
}

void frame_init();
// The platform's hook: creates a zone per range of the boot memory map.
void frame_arch_init();

uintptr_t frame_alloc_generic(uint8_t order, frame_flags_t flags, size_t *pzone);
void frame_free(uintptr_t frame);
void frame_reference_add(pfn_t pfn);
void frame_mark_unavailable(pfn_t start, size_t count);
void frame_set_parent(pfn_t pfn, void *data, size_t hint);
void *frame_get_parent(pfn_t pfn, size_t hint);

inline uintptr_t frame_alloc(uint8_t order, frame_flags_t flags)
{
	return frame_alloc_generic(order, flags, nullptr);
}
