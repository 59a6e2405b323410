// Translation storage buffers: each address space's hardware-walkable copy of its translations.
#include <arch/mm/tsb.h>
#include <arch/barrier.h>
#include <arch/mm/tlb.h>
#include <arch/mm/tte.h>
#include <debug.h>
#include <genarch/mm/page_ht.h>
#include <macros.h>
#include <mm/as.h>
#include <mm/tlb.h>


void tsb_invalidate(as_t *as, uintptr_t page, size_t pages)
{
	ASSERT(as->arch.tsb_description.tsb_base);
	size_t count = min(pages, TSB_ENTRY_COUNT);
	size_t first = tsb_index(page);
	for (size_t i = 0; i < count; i++)
		as->arch.tsb[(first + i) % TSB_ENTRY_COUNT].data &= ~TTE_V;
	write_barrier();
}

// The walker must never see half an entry: invalid while it changes, valid last.
static void tsb_write(pte_t *pte, uint64_t data)
{
	tsb_entry_t *e = &pte->as->arch.tsb[tsb_index(pte->page)];
	e->data &= ~TTE_V;
	write_barrier();
	// Context-ignoring TSB: the tag's context is 0.
	e->tag = tsb_tag(pte->page, 0);
	e->data = data & ~TTE_V;
	write_barrier();
	if (pte->present)
		e->data |= TTE_V;
}

void itsb_pte_copy(pte_t *pte)
{
	tsb_write(pte, pte_to_tte_data(pte, true, true));
}

void dtsb_pte_copy(pte_t *pte, bool ro)
{
	// One entry serves both fetches and data: it keeps the execute permission.
	tsb_write(pte, pte_to_tte_data(pte, false, ro));
}
