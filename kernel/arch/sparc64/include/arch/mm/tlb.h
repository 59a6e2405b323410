// The processor's TLB: loading translations through the hypervisor, demapping, the MMU traps.
#pragma once

#include <typedefs.h>
#include <arch/istate.h>

struct pte_t;

void tlb_print();

// A privileged, writable data translation; permanent when locked.
void dtlb_insert_mapping(uintptr_t page, uintptr_t frame, unsigned pagesize, bool locked,
    bool cacheable);

// TTE data word of a page-hash entry: for instruction fetches, or for data (read-only if ro).
[[nodiscard]] uint64_t pte_to_tte_data(const pte_t *pte, bool insn, bool ro);

// Above this many pages a range is demapped with its whole context.
constexpr size_t TLB_DEMAP_PAGES_MAX = 16;

// The MMU traps. The argument is the page address with the context in its low 13 bits, read
// from the fault status area before anything could overwrite it.
extern "C" void fast_instruction_access_mmu_miss(uint64_t page_and_context, istate_t *istate);
extern "C" void fast_data_access_mmu_miss(uint64_t page_and_context, istate_t *istate);
extern "C" void fast_data_access_protection(uint64_t page_and_context, istate_t *istate);
