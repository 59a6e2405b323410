// Translation storage buffers: each address space's hardware-walkable copy of its translations.
#include <arch/barrier.h>
#include <arch/mm/tlb.h>
#include <arch/mm/tsb.h>
#include <arch/mm/tte.h>
#include <debug.h>
#include <genarch/mm/page_ht.h>
#include <macros.h>
#include <mm/as.h>
#include <mm/tlb.h>

void tsb_invalidate(as_t *as, uintptr_t page, size_t pages)
{
	ASSERT(as->arch.tsb_description.tsb_base);
	tsb_touch(&as->arch);
	size_t count = min(pages, TSB_ENTRY_COUNT);
	size_t first = tsb_index(page);
	for (size_t i = 0; i < count; i++)
		as->arch.tsb[(first + i) % TSB_ENTRY_COUNT].data &= ~TTE_V;
	write_barrier();
}
