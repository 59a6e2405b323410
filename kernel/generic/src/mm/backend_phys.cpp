// The physical backend: an area over a fixed range of frames, device memory for instance.
#include <debug.h>
#include <macros.h>
#include <mm/as.h>
#include <mm/frame.h>
#include <mm/page.h>
#include <panic.h>
#include <the.h>

static int phys_page_fault(as_area_t *area, uintptr_t addr, pf_access_t access)
{
	ASSERT(page_table_locked(AS));
	ASSERT(mutex_locked(&area->lock));

	if (!as_area_check_access(area, access))
		return AS_PF_FAULT;
	// Areas may be larger than the range they were given: nothing is mapped beyond it.
	if (addr - area->base >= area->backend_data.frames * FRAME_SIZE)
		return AS_PF_FAULT;

	page_mapping_insert(AS, addr, area->backend_data.base + (addr - area->base),
	    as_area_get_flags(area));
	if (!used_space_insert(area, ALIGN_DOWN(addr, PAGE_SIZE), 1))
		panic("Cannot insert used space.");
	return AS_PF_OK;
}

// The destination faults its pages in from the same range.
static void phys_share(as_area_t *area)
{
	ASSERT(mutex_locked(&area->as->lock));
	ASSERT(mutex_locked(&area->lock));
}

mem_backend_t phys_backend = {phys_page_fault, nullptr, phys_share};
