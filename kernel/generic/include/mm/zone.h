// Physical memory zones: the zone table, each zone's frame records and buddy allocator.
#pragma once

#include <arch/mm/frame.h>
#include <mm/buddy.h>
#include <synch/spinlock.h>
#include <typedefs.h>

struct frame_t;

// Zone flags.
using zone_flags_t = uint8_t;
constexpr zone_flags_t ZONE_RESERVED = 0x08;  // not available for allocation
constexpr zone_flags_t ZONE_FIRMWARE = 0x10;  // used by firmware, not available for allocation

constexpr bool zone_flags_available(zone_flags_t flags)
{
	return (flags & (ZONE_RESERVED | ZONE_FIRMWARE)) == 0;
}

constexpr size_t ZONES_MAX = 32;

// What the zone lookups answer when no zone fits.
constexpr size_t ZONE_NONE = static_cast<size_t>(-1);

// Order-0 frames a zone keeps aside when they are freed, for the next order-0 allocation: a free
// and allocation pair then neither merges up the buddy allocator nor splits down again.
constexpr uint8_t ZONE_FRAME_CACHE_ORDER = 4;
constexpr size_t ZONE_FRAME_CACHE = size_t{1} << ZONE_FRAME_CACHE_ORDER;

struct zone_t {
	pfn_t base;
	uint64_t count;
	uint64_t free_count;
	uint64_t busy_count;
	zone_flags_t flags;
	frame_t *frames;               // null for an unavailable zone
	buddy_system_t *buddy_system;  // data points back at this record; null when unavailable
	// Frames kept aside: counted free, but on none of the buddy allocator's lists.
	size_t cached;
	uint32_t cache[ZONE_FRAME_CACHE];  // their indices in the zone
};

// The zone table, sorted by base, zones never overlapping.
struct zones_t {
	irq_spinlock_t lock;
	size_t count;
	zone_t info[ZONES_MAX];
};

extern zones_t zones;

// Creates a zone of count frames at start, its configuration data at confframe (moved past the
// boot's images when inside the zone); its index, or ZONE_NONE when refused.
size_t zone_create(pfn_t start, size_t count, pfn_t confframe, zone_flags_t flags);
size_t zone_conf_size(size_t count);

// Caller holds zones.lock.
inline size_t find_zone(pfn_t frame, size_t count, size_t hint);
size_t find_free_zone(uint8_t order, size_t hint);
pfn_t zone_frame_alloc(zone_t *zone, uint8_t order);
// An order-0 frame; with the order-0 cache empty, a whole block of the cache's size is split at
// once and its other frames kept aside. The frame's index in the zone.
size_t zone_frame_alloc_refill(zone_t *zone);
void zone_frame_free(zone_t *zone, size_t frame_idx);
void zone_mark_unavailable(zone_t *zone, size_t frame_idx);
// The order-0 cache: keeps a freed frame aside (false when it does not qualify or the cache is
// full), takes the last one kept (ZONE_NONE when empty), gives every kept frame to the buddy
// allocator.
inline bool zone_frame_cache_put(zone_t *zone, size_t frame_idx);
inline size_t zone_frame_cache_take(zone_t *zone);
void zone_frame_cache_drain(zone_t *zone);

bool zone_merge(size_t z1, size_t z2);
void zone_merge_all();

uint64_t zones_total_size();
void zones_stats(uint64_t *total, uint64_t *unavail, uint64_t *busy, uint64_t *free);
void zones_print_list();
void zone_print_one(uint64_t num);

extern const buddy_system_operations_t zone_buddy_system_operations;
