// Physical memory zones and frames: the zone table, frame records and frame allocation.
#pragma once

#include <adt/list.h>
#include <arch/mm/frame.h>
#include <mm/buddy.h>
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

// Zone flags.
using zone_flags_t = uint8_t;
constexpr zone_flags_t ZONE_RESERVED = 0x08;  // not available for allocation
constexpr zone_flags_t ZONE_FIRMWARE = 0x10;  // used by firmware, not available for allocation

constexpr bool zone_flags_available(zone_flags_t flags)
{
	return (flags & (ZONE_RESERVED | ZONE_FIRMWARE)) == 0;
}

constexpr size_t ZONES_MAX = 32;

struct frame_t {
	uint64_t refcount;  // 0 when free; references of an allocated block's head
	uint8_t buddy_order;
	link_t buddy_link;
	void *parent;  // owner; the slab allocator keeps the frame's slab here
};

struct zone_t {
	pfn_t base;
	uint64_t count;
	uint64_t free_count;
	uint64_t busy_count;
	zone_flags_t flags;
	frame_t *frames;               // null for an unavailable zone
	buddy_system_t *buddy_system;  // data points back at this record; null when unavailable
};

// The zone table, sorted by base, zones never overlapping.
struct zones_t {
	irq_spinlock_t lock;
	size_t count;
	zone_t info[ZONES_MAX];
};

extern zones_t zones;

void frame_init();
// The platform's hook: creates a zone per range of the boot memory map.
void frame_arch_init();

size_t zone_create(pfn_t start, size_t count, pfn_t confframe, zone_flags_t flags);
size_t zone_conf_size(size_t count);
// Caller holds zones.lock.
size_t find_zone(pfn_t frame, size_t count, size_t hint);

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

bool zone_merge(size_t z1, size_t z2);
void zone_merge_all();

uint64_t zones_total_size();
void zones_stats(uint64_t *total, uint64_t *unavail, uint64_t *busy, uint64_t *free);
void zones_print_list();
void zone_print_one(uint64_t num);

extern const buddy_system_operations_t zone_buddy_system_operations;
