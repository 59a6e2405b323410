// Physical memory frames: frame numbers, frame records and frame allocation over the zones.
#pragma once

#include <adt/list.h>
#include <arch/mm/frame.h>
#include <mm/buddy.h>
#include <mm/zone.h>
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
