// Physical memory zones: creation, the buddy allocator over each zone's frames, merging, listings.
#include <arch/mm/page.h>
#include <config.h>
#include <debug.h>
#include <macros.h>
#include <mm/frame.h>
#include <panic.h>
#include <print.h>

zones_t zones;

namespace {

// Index of the most significant set bit; 0 for 0 and 1.
constexpr uint8_t fnzb(uint64_t x)
{
	return x <= 1 ? 0 : static_cast<uint8_t>(63 - __builtin_clzll(x));
}

uintptr_t ka2pa(const void *p)
{
	return KA2PA(reinterpret_cast<uintptr_t>(p));
}

template <typename T>
T *pa2ka(uintptr_t pa)
{
	return reinterpret_cast<T *>(PA2KA(pa));
}

// Frames of an available zone and the buddy allocator's view of them.

size_t frame_index(zone_t *zone, frame_t *frame)
{
	return static_cast<size_t>(frame - zone->frames);
}

pfn_t frame_index_abs(zone_t *zone, frame_t *frame)
{
	return zone->base + frame_index(zone, frame);
}

bool frame_index_valid(zone_t *zone, size_t index)
{
	return index < zone->count;
}

frame_t *block_frame(link_t *block)
{
	return list_get_instance(block, frame_t, buddy_link);
}

zone_t *buddy_zone(buddy_system_t *b)
{
	return static_cast<zone_t *>(b->data);
}

link_t *zone_buddy_find_buddy(buddy_system_t *b, link_t *block)
{
	frame_t *frame = block_frame(block);
	zone_t *zone = buddy_zone(b);
	ASSERT(IS_BUDDY_ORDER_OK(frame_index_abs(zone, frame), frame->buddy_order));

	// Buddies pair by absolute frame number, so a zone with an unaligned base stops merging at
	// its edges instead of making blocks whose heads are misaligned.
	size_t index = frame_index(zone, frame);
	size_t step = size_t{1} << frame->buddy_order;
	bool is_left = (frame_index_abs(zone, frame) & step) == 0;
	size_t buddy_index = is_left ? index + step : index - step;

	if (frame_index_valid(zone, buddy_index)) {
		frame_t *buddy = &zone->frames[buddy_index];
		if (buddy->buddy_order == frame->buddy_order && buddy->refcount == 0)
			return &buddy->buddy_link;
	}
	return nullptr;
}

link_t *zone_buddy_bisect(buddy_system_t *, link_t *block)
{
	frame_t *frame_l = block_frame(block);
	frame_t *frame_r = frame_l + (size_t{1} << (frame_l->buddy_order - 1));
	return &frame_r->buddy_link;
}

link_t *zone_buddy_coalesce(buddy_system_t *, link_t *block_1, link_t *block_2)
{
	frame_t *frame1 = block_frame(block_1);
	frame_t *frame2 = block_frame(block_2);
	return frame1 < frame2 ? block_1 : block_2;
}

void zone_buddy_set_order(buddy_system_t *, link_t *block, uint8_t order)
{
	block_frame(block)->buddy_order = order;
}

uint8_t zone_buddy_get_order(buddy_system_t *, link_t *block)
{
	return block_frame(block)->buddy_order;
}

void zone_buddy_mark_busy(buddy_system_t *, link_t *block)
{
	block_frame(block)->refcount = 1;
}

void zone_buddy_mark_available(buddy_system_t *, link_t *block)
{
	block_frame(block)->refcount = 0;
}

link_t *zone_buddy_find_block(buddy_system_t *b, link_t *child, uint8_t order)
{
	zone_t *zone = buddy_zone(b);
	frame_t *frame = block_frame(child);
	for (size_t index = frame_index(zone, frame) + 1; index-- > 0;) {
		if (zone->frames[index].buddy_order != order)
			return &zone->frames[index].buddy_link;
	}
	return nullptr;
}

}  // namespace

const buddy_system_operations_t zone_buddy_system_operations = {
    zone_buddy_find_buddy,
    zone_buddy_bisect,
    zone_buddy_coalesce,
    zone_buddy_set_order,
    zone_buddy_get_order,
    zone_buddy_mark_busy,
    zone_buddy_mark_available,
    zone_buddy_find_block,
};

namespace {

void frame_initialize(frame_t *frame)
{
	frame->refcount = 1;
	frame->buddy_order = 0;
}

}  // namespace

// Allocation and release inside one zone; zones.lock held.

pfn_t zone_frame_alloc(zone_t *zone, uint8_t order)
{
	ASSERT(zone_flags_available(zone->flags));

	link_t *link = buddy_system_alloc(zone->buddy_system, order);
	ASSERT(link);

	zone->free_count -= size_t{1} << order;
	zone->busy_count += size_t{1} << order;
	return frame_index(zone, block_frame(link));
}

size_t zone_frame_alloc_refill(zone_t *zone)
{
	constexpr uint8_t order = ZONE_FRAME_CACHE_ORDER;
	if (zone->cached != 0 || !buddy_system_can_alloc(zone->buddy_system, order))
		return zone_frame_alloc(zone, 0);

	size_t first = zone_frame_alloc(zone, order);
	zone->frames[first].buddy_order = 0;
	// Pushed from the top, so taken from the bottom: the order in which the buddy allocator
	// would have split the block.
	for (size_t i = ZONE_FRAME_CACHE - 1; i > 0; i--) {
		frame_t *frame = &zone->frames[first + i];
		frame->refcount = 0;
		frame->buddy_order = FRAME_ORDER_CACHED;
		zone->cache[zone->cached++] = static_cast<uint32_t>(first + i);
	}
	zone->free_count += ZONE_FRAME_CACHE - 1;
	zone->busy_count -= ZONE_FRAME_CACHE - 1;
	return first;
}

void zone_frame_free(zone_t *zone, size_t frame_idx)
{
	ASSERT(zone_flags_available(zone->flags));
	ASSERT(frame_index_valid(zone, frame_idx));

	frame_t *frame = &zone->frames[frame_idx];
	uint8_t order = frame->buddy_order;  // the buddy allocator may change it

	ASSERT(frame->refcount);
	if (!--frame->refcount) {
		buddy_system_free(zone->buddy_system, &frame->buddy_link);
		zone->free_count += size_t{1} << order;
		zone->busy_count -= size_t{1} << order;
	}
}

void zone_frame_cache_drain(zone_t *zone)
{
	while (zone->cached > 0) {
		frame_t *frame = &zone->frames[zone->cache[--zone->cached]];
		frame->buddy_order = 0;
		buddy_system_free(zone->buddy_system, &frame->buddy_link);
	}
}

// Takes one free frame out of circulation; counted neither free nor busy afterwards.
void zone_mark_unavailable(zone_t *zone, size_t frame_idx)
{
	ASSERT(zone_flags_available(zone->flags));
	ASSERT(frame_idx < zone->count);
	// A kept-aside frame is on no free list that the cut below could take it from.
	zone_frame_cache_drain(zone);

	frame_t *frame = &zone->frames[frame_idx];
	if (frame->refcount)
		return;

	// Only a frame of a free block can be cut out of it; one inside an allocated block belongs
	// to its owner, and its block is on no free list.
	link_t *block =
	    zone_buddy_find_block(zone->buddy_system, &frame->buddy_link, BUDDY_SYSTEM_INNER_BLOCK);
	if (block == nullptr || block_frame(block)->refcount != 0)
		panic("Frame %p cannot be made unavailable: it lies in an allocated block.",
		    reinterpret_cast<void *>(PFN2ADDR(frame_index_abs(zone, frame))));

	link_t *link = buddy_system_alloc_block(zone->buddy_system, &frame->buddy_link);
	ASSERT(link);
	zone->free_count--;
}

namespace {

void zone_construct(zone_t *zone, buddy_system_t *buddy, pfn_t start, size_t count,
    zone_flags_t flags)
{
	zone->base = start;
	zone->count = count;
	zone->flags = flags;
	zone->free_count = count;
	zone->busy_count = 0;
	zone->buddy_system = buddy;
	zone->cached = 0;

	if (!zone_flags_available(flags)) {
		zone->frames = nullptr;
		return;
	}

	uint8_t max_order = fnzb(count);
	buddy_system_create(buddy, max_order, &zone_buddy_system_operations, zone);
	zone->frames = reinterpret_cast<frame_t *>(
	    reinterpret_cast<uint8_t *>(buddy) + buddy_conf_size(max_order));

	for (size_t i = 0; i < count; i++)
		frame_initialize(&zone->frames[i]);

	// Freeing every frame in ascending order builds the largest aligned blocks.
	for (size_t i = 0; i < count; i++) {
		zone->frames[i].refcount = 0;
		buddy_system_free(buddy, &zone->frames[i].buddy_link);
	}
}

// A zone record moved to another slot: its buddy allocator must follow it.
void zone_moved(zone_t *zone)
{
	if (zone->buddy_system)
		zone->buddy_system->data = zone;
}

// Finds the slot for a new zone and opens it; zones.lock held. ZONE_NONE on refusal.
size_t zones_insert_zone(pfn_t base, size_t count, zone_flags_t flags)
{
	if (zones.count >= ZONES_MAX) {
		printf("Maximum zone count %u exceeded!\n", static_cast<unsigned>(ZONES_MAX));
		return ZONE_NONE;
	}

	size_t index = zones.count;
	for (size_t i = 0; i < zones.count; i++) {
		zone_t *z = &zones.info[i];
		if (overlaps(PFN2ADDR(base), FRAMES2SIZE(count), PFN2ADDR(z->base),
		        FRAMES2SIZE(z->count))) {
			// The same range again (or a part of it) with the same flags is no news.
			if (base >= z->base && base + count <= z->base + z->count &&
			    flags == z->flags)
				return ZONE_NONE;

			printf("Zone (%p, %p) overlaps with previous zone (%p %p)!\n",
			    reinterpret_cast<void *>(PFN2ADDR(base)),
			    reinterpret_cast<void *>(FRAMES2SIZE(count)),
			    reinterpret_cast<void *>(PFN2ADDR(z->base)),
			    reinterpret_cast<void *>(FRAMES2SIZE(z->count)));
			return ZONE_NONE;
		}
		if (index == zones.count && z->base > base)
			index = i;
	}

	for (size_t j = zones.count; j > index; j--) {
		zones.info[j] = zones.info[j - 1];
		zone_moved(&zones.info[j]);
	}
	zones.count++;
	return index;
}

// Do the frames [confframe, confframe + confcount) hold anything placed at boot?
bool conf_overlaps_boot_data(pfn_t confframe, size_t confcount)
{
	uintptr_t addr = PFN2ADDR(confframe);
	size_t size = FRAMES2SIZE(confcount);

	if (overlaps(addr, size, KA2PA(config.base), config.kernel_size))
		return true;
	if (overlaps(addr, size, KA2PA(config.stack_base), config.stack_size))
		return true;
	for (size_t i = 0; i < init.cnt; i++) {
		if (overlaps(addr, size, KA2PA(init.tasks[i].addr), init.tasks[i].size))
			return true;
	}
	return false;
}

}  // namespace

size_t zone_conf_size(size_t count)
{
	return count * sizeof(frame_t) + buddy_conf_size(fnzb(count));
}

size_t zone_create(pfn_t start, size_t count, pfn_t confframe, zone_flags_t flags)
{
	// A memory-map entry too small to hold a whole frame makes no zone.
	if (count == 0)
		return ZONE_NONE;

	irq_spinlock_lock(&zones.lock, true);

	if (!zone_flags_available(flags)) {
		size_t znum = zones_insert_zone(start, count, flags);
		if (znum != ZONE_NONE)
			zone_construct(&zones.info[znum], nullptr, start, count, flags);
		irq_spinlock_unlock(&zones.lock, true);
		return znum;
	}

	ASSERT(confframe != ADDR2PFN(reinterpret_cast<uintptr_t>(nullptr)));

	size_t confcount = SIZE2FRAMES(zone_conf_size(count));
	bool conf_inside = confframe >= start && confframe < start + count;

	if (conf_inside) {
		// Move the configuration data past whatever the boot left in this zone; it must
		// also end inside the zone.
		while (confframe + confcount > start + count ||
		    conf_overlaps_boot_data(confframe, confcount)) {
			confframe++;
			if (confframe + confcount > start + count)
				panic("Cannot find configuration data for zone.");
		}
	}

	size_t znum = zones_insert_zone(start, count, flags);
	if (znum == ZONE_NONE) {
		irq_spinlock_unlock(&zones.lock, true);
		return znum;
	}

	zone_t *zone = &zones.info[znum];
	zone_construct(zone, pa2ka<buddy_system_t>(PFN2ADDR(confframe)), start, count, flags);

	if (conf_inside) {
		for (size_t i = 0; i < confcount; i++)
			zone_mark_unavailable(zone, confframe - zone->base + i);
	}

	irq_spinlock_unlock(&zones.lock, true);
	return znum;
}

// The first available zone, from hint and wrapping around once, that can serve the order.
size_t find_free_zone(uint8_t order, size_t hint)
{
	if (zones.count == 0)
		return ZONE_NONE;
	if (hint >= zones.count)
		hint = 0;

	size_t i = hint;
	do {
		zone_t *z = &zones.info[i];
		if (zone_flags_available(z->flags) &&
		    buddy_system_can_alloc(z->buddy_system, order))
			return i;
		i++;
		if (i >= zones.count)
			i = 0;
	} while (i != hint);

	return ZONE_NONE;
}

// Merging neighbouring zones.

namespace {

void zone_merge_internal(size_t z1, size_t z2, zone_t *old_z1, buddy_system_t *buddy)
{
	zone_t *z = &zones.info[z1];
	zone_t *zb = &zones.info[z2];

	ASSERT(zone_flags_available(z->flags));
	ASSERT(zone_flags_available(zb->flags));
	ASSERT(z->flags == zb->flags);
	ASSERT(z->base < zb->base);
	ASSERT(!overlaps(PFN2ADDR(z->base), FRAMES2SIZE(z->count), PFN2ADDR(zb->base),
	    FRAMES2SIZE(zb->count)));

	size_t base_diff = zb->base - z->base;
	z->count = base_diff + zb->count;
	z->free_count += zb->free_count;
	z->busy_count += zb->busy_count;

	uint8_t max_order = fnzb(z->count);
	z->buddy_system = buddy;
	buddy_system_create(buddy, max_order, &zone_buddy_system_operations, z);
	z->frames = reinterpret_cast<frame_t *>(
	    reinterpret_cast<uint8_t *>(buddy) + buddy_conf_size(max_order));

	for (size_t i = 0; i < z->count; i++)
		frame_initialize(&z->frames[i]);
	for (size_t i = 0; i < old_z1->count; i++)
		z->frames[i] = old_z1->frames[i];
	for (size_t i = 0; i < zb->count; i++)
		z->frames[base_diff + i] = zb->frames[i];

	// Allocated blocks keep their records; every free frame becomes a busy single frame for
	// now.
	for (size_t i = 0; i < z->count;) {
		frame_t *frame = &z->frames[i];
		if (frame->refcount) {
			i += size_t{1} << frame->buddy_order;
		} else {
			frame->refcount = 1;
			frame->buddy_order = 0;
			i++;
		}
	}

	// The old allocators know which frames are free: hand exactly those to the new one.
	while (buddy_system_can_alloc(old_z1->buddy_system, 0)) {
		size_t idx = zone_frame_alloc(old_z1, 0);
		z->frames[idx].refcount = 0;
		buddy_system_free(z->buddy_system, &z->frames[idx].buddy_link);
	}
	while (buddy_system_can_alloc(zb->buddy_system, 0)) {
		size_t idx = zone_frame_alloc(zb, 0);
		z->frames[base_diff + idx].refcount = 0;
		buddy_system_free(z->buddy_system, &z->frames[base_diff + idx].buddy_link);
	}
}

// Keeps the first count frames of the block at frame_idx and frees the rest of it.
void zone_reduce_region(size_t znum, size_t frame_idx, size_t count, uint8_t order)
{
	zone_t *zone = &zones.info[znum];
	ASSERT(zone_flags_available(zone->flags));
	ASSERT(frame_idx + count <= zone->count);
	ASSERT((size_t{1} << order) >= count);

	for (size_t i = 0; i < (size_t{1} << order); i++) {
		frame_t *frame = &zone->frames[frame_idx + i];
		frame->buddy_order = 0;
		if (frame->refcount)
			ASSERT(frame->refcount == 1);
		frame->refcount = 1;
	}

	for (size_t i = count; i < (size_t{1} << order); i++)
		zone_frame_free(zone, frame_idx + i);

	// The kept frames hold configuration data: neither free nor busy.
	zone->busy_count -= count;
}

// Gives an old configuration area that lies inside the merged zone back to it.
void return_config_frames(size_t znum, pfn_t pfn, size_t count)
{
	zone_t *zone = &zones.info[znum];
	if (pfn < zone->base || pfn >= zone->base + zone->count)
		return;

	frame_t *frame = &zone->frames[pfn - zone->base];
	ASSERT(!frame->buddy_order);

	size_t cframes = SIZE2FRAMES(zone_conf_size(count));
	for (size_t i = 0; i < cframes; i++) {
		zone->busy_count++;
		zone_frame_free(zone, pfn - zone->base + i);
	}
}

}  // namespace

bool zone_merge(size_t z1, size_t z2)
{
	irq_spinlock_lock(&zones.lock, true);

	bool ret = false;
	if (z1 < zones.count && z2 < zones.count && z2 == z1 + 1 &&
	    zone_flags_available(zones.info[z1].flags) &&
	    zone_flags_available(zones.info[z2].flags) &&
	    zones.info[z1].flags == zones.info[z2].flags) {
		zone_t *a = &zones.info[z1];
		zone_t *b = &zones.info[z2];
		// Merging moves the free lists' blocks: every free frame must be on them.
		zone_frame_cache_drain(a);
		zone_frame_cache_drain(b);

		size_t cframes = SIZE2FRAMES(zone_conf_size(b->base + b->count - a->base));
		uint8_t order = cframes == 1 ? 0 : static_cast<uint8_t>(fnzb(cframes - 1) + 1);

		pfn_t pfn = 0;
		bool have_conf = true;
		if (buddy_system_can_alloc(a->buddy_system, order))
			pfn = a->base + zone_frame_alloc(a, order);
		else if (buddy_system_can_alloc(b->buddy_system, order))
			pfn = b->base + zone_frame_alloc(b, order);
		else
			have_conf = false;

		if (have_conf) {
			zone_t old_z1 = *a;
			old_z1.buddy_system->data = &old_z1;
			frame_t *old_z2_frames = b->frames;
			size_t old_z2_count = b->count;

			zone_merge_internal(z1, z2, &old_z1, pa2ka<buddy_system_t>(PFN2ADDR(pfn)));
			zone_reduce_region(z1, pfn - a->base, cframes, order);
			return_config_frames(z1, ADDR2PFN(ka2pa(old_z1.frames)), old_z1.count);
			return_config_frames(z1, ADDR2PFN(ka2pa(old_z2_frames)), old_z2_count);

			for (size_t i = z2 + 1; i < zones.count; i++) {
				zones.info[i - 1] = zones.info[i];
				zone_moved(&zones.info[i - 1]);
			}
			zones.count--;
			ret = true;
		}
	}

	irq_spinlock_unlock(&zones.lock, true);
	return ret;
}

void zone_merge_all()
{
	size_t i = 0;
	while (i < zones.count) {
		if (!zone_merge(i, i + 1))
			i++;
	}
}

// Statistics and listings.

uint64_t zones_total_size()
{
	irq_spinlock_lock(&zones.lock, true);

	uint64_t total = 0;
	for (size_t i = 0; i < zones.count; i++)
		total += FRAMES2SIZE(zones.info[i].count);

	irq_spinlock_unlock(&zones.lock, true);
	return total;
}

void zones_stats(uint64_t *total, uint64_t *unavail, uint64_t *busy, uint64_t *free)
{
	ASSERT(total != NULL);
	ASSERT(unavail != NULL);
	ASSERT(busy != NULL);
	ASSERT(free != NULL);

	irq_spinlock_lock(&zones.lock, true);

	*total = 0;
	*unavail = 0;
	*busy = 0;
	*free = 0;

	for (size_t i = 0; i < zones.count; i++) {
		zone_t *z = &zones.info[i];
		*total += FRAMES2SIZE(z->count);
		if (zone_flags_available(z->flags)) {
			*busy += FRAMES2SIZE(z->busy_count);
			*free += FRAMES2SIZE(z->free_count);
		} else {
			*unavail += FRAMES2SIZE(z->count);
		}
	}

	irq_spinlock_unlock(&zones.lock, true);
}

namespace {

char zone_flag_letter(zone_flags_t flags, char letter)
{
	switch (letter) {
	case 'A':
		return zone_flags_available(flags) ? 'A' : ' ';
	case 'R':
		return (flags & ZONE_RESERVED) ? 'R' : ' ';
	default:
		return (flags & ZONE_FIRMWARE) ? 'F' : ' ';
	}
}

}  // namespace

void zones_print_list()
{
	printf("[nr] [base address    ] [frames    ] [flags ] [free frames ] [busy frames ]\n");

	// The lock is taken anew for each line: printing may be slow, and the table may change.
	for (size_t i = 0;; i++) {
		irq_spinlock_lock(&zones.lock, true);
		if (i >= zones.count) {
			irq_spinlock_unlock(&zones.lock, true);
			break;
		}
		zone_t *z = &zones.info[i];
		uintptr_t base = PFN2ADDR(z->base);
		size_t count = z->count;
		zone_flags_t flags = z->flags;
		size_t free_count = z->free_count;
		size_t busy_count = z->busy_count;
		irq_spinlock_unlock(&zones.lock, true);

		printf("%-4zu", i);
		printf(" %p", reinterpret_cast<void *>(base));
		printf(" %12zu %c%c%c      ", count, zone_flag_letter(flags, 'A'),
		    zone_flag_letter(flags, 'R'), zone_flag_letter(flags, 'F'));
		if (zone_flags_available(flags))
			printf("%14zu %14zu", free_count, busy_count);
		printf("\n");
	}
}

void zone_print_one(uint64_t num)
{
	irq_spinlock_lock(&zones.lock, true);

	size_t znum = ZONE_NONE;
	for (size_t i = 0; i < zones.count; i++) {
		if (i == num || PFN2ADDR(zones.info[i].base) == num) {
			znum = i;
			break;
		}
	}

	if (znum == ZONE_NONE) {
		irq_spinlock_unlock(&zones.lock, true);
		printf("Zone not found.\n");
		return;
	}

	zone_t *z = &zones.info[znum];
	uintptr_t base = PFN2ADDR(z->base);
	zone_flags_t flags = z->flags;
	size_t count = z->count;
	size_t busy_count = z->busy_count;
	size_t free_count = z->free_count;

	irq_spinlock_unlock(&zones.lock, true);

	printf("Zone number:       %zu\n", znum);
	printf("Zone base address: %p\n", reinterpret_cast<void *>(base));
	printf("Zone size:         %zu frames (%zu KiB)\n", count, FRAMES2SIZE(count) >> 10);
	printf("Zone flags:        %c%c%c\n", zone_flag_letter(flags, 'A'),
	    zone_flag_letter(flags, 'R'), zone_flag_letter(flags, 'F'));

	if (zone_flags_available(flags)) {
		printf("Allocated space:   %zu frames (%zu KiB)\n", busy_count,
		    FRAMES2SIZE(busy_count) >> 10);
		printf("Available space:   %zu frames (%zu KiB)\n", free_count,
		    FRAMES2SIZE(free_count) >> 10);
	}
}
