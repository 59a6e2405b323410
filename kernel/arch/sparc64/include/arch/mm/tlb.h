// The processor's TLB: loading translations through the hypervisor, demapping, the MMU traps.
#pragma once

#include <arch/istate.h>
#include <arch/mm/tte.h>
#include <genarch/mm/page_ht.h>
#include <typedefs.h>

void tlb_print();

// A privileged, writable data translation; permanent when locked.
void dtlb_insert_mapping(uintptr_t page, uintptr_t frame, unsigned pagesize, bool locked,
    bool cacheable);

// TTE data word of a page-hash entry: for instruction fetches, or for data (read-only if ro).
[[nodiscard]] inline uint64_t pte_to_tte_data(const pte_t *pte, bool insn, bool ro)
{
	uint64_t data = TTE_V | (pte->frame & TTE_RA_MASK) | TTE_SZ_8K;
	if (pte->cacheable)
		data |= TTE_CP | TTE_CV;
	if (pte->kernel)
		data |= TTE_P;
	if (pte->exec)
		data |= TTE_X;
	if (!insn && pte->writable && !ro)
		data |= TTE_W;
	return data;
}

// Above this many pages a range is demapped with its whole context.
constexpr size_t TLB_DEMAP_PAGES_MAX = 16;

// The MMU traps. The argument is the page address with the context in its low 13 bits, read
// from the fault status area before anything could overwrite it.
extern "C" void fast_instruction_access_mmu_miss(uint64_t page_and_context, istate_t *istate);
extern "C" void fast_data_access_mmu_miss(uint64_t page_and_context, istate_t *istate);
extern "C" void fast_data_access_protection(uint64_t page_and_context, istate_t *istate);
