// Physical memory frames: boot reservations, allocation and release, references and owners.
#include <arch/mm/page.h>
#include <config.h>
#include <debug.h>
#include <mm/frame.h>
#include <debug/fault_inject.h>
#include <mm/mem_avail.h>
#include <mm/slab.h>
#include <panic.h>
#include <the.h>

// Waiting for memory: zones.lock guards mem_avail_req and mem_avail_gen, because frame_free runs
// with interrupts disabled as often as not (slab_free does), where no mutex may be taken. A waiter
// registers its request and samples the generation before it drops zones.lock, so no free in
// between is missed.
uint64_t mem_avail_req;
uint64_t mem_avail_gen;

namespace {

// Takes the physical range [addr, addr + size) out of circulation, every frame it touches.
void reserve_range(uintptr_t addr, size_t size)
{
	if (size == 0)
		return;
	pfn_t first = ADDR2PFN(addr);
	pfn_t last = ADDR2PFN(addr + (size - 1));
	frame_mark_unavailable(first, last - first + 1);
}

}  // namespace

void frame_init()
{
	if (config.cpu_active == 1) {
		irq_spinlock_initialize(&zones.lock, "frame.zones.lock");
		zones.count = 0;
		mem_avail_req = 0;
		mem_avail_gen = 0;
		mem_avail_init();
	}

	frame_arch_init();

	if (config.cpu_active == 1) {
		reserve_range(KA2PA(config.base), config.kernel_size);
		reserve_range(KA2PA(config.stack_base), config.stack_size);
		for (size_t i = 0; i < init.cnt; i++)
			reserve_range(KA2PA(init.tasks[i].addr), init.tasks[i].size);
		if (ballocs.size)
			reserve_range(KA2PA(ballocs.base), ballocs.size);
		// No allocation may ever return physical address 0.
		frame_mark_unavailable(0, 1);
	}
}

namespace {

// The zone search once every frame kept aside is back with the buddy allocator, where it may
// complete a larger block; zones.lock held.
size_t find_free_zone_drained(uint8_t order, size_t hint)
{
	for (size_t i = 0; i < zones.count; i++)
		zone_frame_cache_drain(&zones.info[i]);
	return find_free_zone(order, hint);
}

}  // namespace

uintptr_t frame_alloc_generic(uint8_t order, frame_flags_t flags, size_t *pzone)
{
	if (fault_inject_fail(FAULT_FRAME, flags))
		return 0;
	size_t size = size_t{1} << order;
	size_t hint = pzone ? *pzone : 0;

	if (order == 0) {
		// A frame kept aside by an earlier free, from the hinted zone on. With interrupts
		// off, nothing else on this only processor runs, and every holder of zones.lock
		// has them off too: the same exclusion as the lock, without its bookkeeping.
		ipl_t ipl = interrupts_disable();
		for (size_t n = 0, i = hint < zones.count ? hint : 0; n < zones.count; n++) {
			zone_t *zone = &zones.info[i];
			size_t idx = zone_frame_cache_take(zone);
			if (idx != ZONE_NONE) {
				interrupts_restore(ipl);
				pfn_t pfn = zone->base + idx;
				if (pzone)
					*pzone = i;
				return (flags & FRAME_KA) ? PA2KA(PFN2ADDR(pfn)) : PFN2ADDR(pfn);
			}
			if (++i == zones.count)
				i = 0;
		}
		interrupts_restore(ipl);
	}

	for (;;) {
		irq_spinlock_lock(&zones.lock, true);

		size_t znum = find_free_zone(order, hint);
		if (znum == ZONE_NONE)
			znum = find_free_zone_drained(order, hint);

		// Ask the slab allocator for memory; it must not be called with zones.lock held.
		if (znum == ZONE_NONE && !(flags & FRAME_NO_RECLAIM)) {
			irq_spinlock_unlock(&zones.lock, true);
			size_t freed = slab_reclaim(0);
			irq_spinlock_lock(&zones.lock, true);
			if (freed > 0)
				znum = find_free_zone_drained(order, hint);

			if (znum == ZONE_NONE) {
				irq_spinlock_unlock(&zones.lock, true);
				freed = slab_reclaim(SLAB_RECLAIM_ALL);
				irq_spinlock_lock(&zones.lock, true);
				if (freed > 0)
					znum = find_free_zone_drained(order, hint);
			}
		}

		if (znum != ZONE_NONE) {
			zone_t *zone = &zones.info[znum];
			pfn_t pfn = zone->base +
			    (order == 0 ? zone_frame_alloc_refill(zone)
			                : zone_frame_alloc(zone, order));
			irq_spinlock_unlock(&zones.lock, true);
			if (pzone)
				*pzone = znum;
			return (flags & FRAME_KA) ? PA2KA(PFN2ADDR(pfn)) : PFN2ADDR(pfn);
		}

		if (flags & FRAME_ATOMIC) {
			irq_spinlock_unlock(&zones.lock, true);
			return 0;
		}

		uint64_t avail = 0;
		for (size_t i = 0; i < zones.count; i++)
			avail += zones.info[i].free_count;

		if (!THREAD) {
			irq_spinlock_unlock(&zones.lock, true);
			panic("Cannot wait for memory to become available.");
		}

		// Register before unlocking: a free from now on counts towards this request.
		if (mem_avail_req == 0 || size < mem_avail_req)
			mem_avail_req = size;
		uint64_t gen = mem_avail_gen;
		irq_spinlock_unlock(&zones.lock, true);

		mem_avail_sleep(size, avail, gen);
	}
}

void frame_free(uintptr_t frame)
{
	pfn_t pfn = ADDR2PFN(frame);

	// Kept aside under the exclusion of interrupts alone (as in frame_alloc_generic), when
	// no one waits for memory: a waiter's request is counted under zones.lock below.
	ipl_t ipl = interrupts_disable();
	if (mem_avail_req == 0) {
		size_t znum = find_zone(pfn, 1, 0);
		ASSERT(znum != ZONE_NONE);
		zone_t *zone = &zones.info[znum];
		if (zone_frame_cache_put(zone, pfn - zone->base)) {
			interrupts_restore(ipl);
			return;
		}
	}
	interrupts_restore(ipl);

	irq_spinlock_lock(&zones.lock, true);

	size_t znum = find_zone(pfn, 1, 0);
	ASSERT(znum != ZONE_NONE);

	zone_t *zone = &zones.info[znum];
	if (!zone_frame_cache_put(zone, pfn - zone->base))
		zone_frame_free(zone, pfn - zone->base);

	// Every free counts towards the smallest pending request; the one that completes it wakes
	// all waiters, who then try again.
	bool wake = false;
	if (mem_avail_req > 0) {
		mem_avail_req--;
		if (mem_avail_req == 0) {
			mem_avail_gen++;
			wake = true;
		}
	}

	irq_spinlock_unlock(&zones.lock, true);

	if (wake)
		mem_avail_wakeup();
}

void frame_reference_add(pfn_t pfn)
{
	irq_spinlock_lock(&zones.lock, true);

	size_t znum = find_zone(pfn, 1, 0);
	ASSERT(znum != ZONE_NONE);
	zone_t *zone = &zones.info[znum];
	ASSERT(zone_flags_available(zone->flags));
	zone->frames[pfn - zone->base].refcount++;

	irq_spinlock_unlock(&zones.lock, true);
}

void frame_mark_unavailable(pfn_t start, size_t count)
{
	irq_spinlock_lock(&zones.lock, true);

	for (size_t i = 0; i < count; i++) {
		size_t znum = find_zone(start + i, 1, 0);
		if (znum == ZONE_NONE)
			continue;
		zone_t *zone = &zones.info[znum];
		zone_mark_unavailable(zone, start + i - zone->base);
	}

	irq_spinlock_unlock(&zones.lock, true);
}

void frame_set_parent(pfn_t pfn, void *data, size_t hint)
{
	irq_spinlock_lock(&zones.lock, true);

	size_t znum = find_zone(pfn, 1, hint);
	ASSERT(znum != ZONE_NONE);
	zone_t *zone = &zones.info[znum];
	size_t frame_idx = pfn - zone->base;
	ASSERT(frame_idx < zone->count);
	zone->frames[frame_idx].parent = data;

	irq_spinlock_unlock(&zones.lock, true);
}

void *frame_get_parent(pfn_t pfn, size_t hint)
{
	// Every free() asks: the exclusion of zones.lock by interrupts alone, as above.
	ipl_t ipl = interrupts_disable();

	size_t znum = find_zone(pfn, 1, hint);
	ASSERT(znum != ZONE_NONE);
	zone_t *zone = &zones.info[znum];
	size_t frame_idx = pfn - zone->base;
	ASSERT(frame_idx < zone->count);
	void *res = zone->frames[frame_idx].parent;

	interrupts_restore(ipl);
	return res;
}
