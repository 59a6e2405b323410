// The TLB of this processor: translations loaded through the hypervisor, demaps, and the MMU
// traps that the TSB and the kernel's fast path leave to the kernel.
#include <arch/mm/tlb.h>
#include <arch/asm.h>
#include <arch/mm/page.h>
#include <arch/mm/tsb.h>
#include <arch/mm/tte.h>
#include <arch/sun4v/hypercall.h>
#include <debug.h>
#include <genarch/mm/page_ht.h>
#include <interrupt/interrupt.h>
#include <macros.h>
#include <mm/as.h>
#include <mm/page.h>
#include <mm/tlb.h>
#include <panic.h>
#include <print.h>
#include <syscall/copy.h>
#include <the.h>

constexpr uint64_t PAGE_CONTEXT_MASK = PAGE_SIZE - 1;

void tlb_print()
{
	printf("Operation not possible on Niagara.\n");
}

static void demap_all()
{
	uint64_t rc = hypercall_fast(MMU_DEMAP_ALL, 0, 0, MAP_DTLB | MAP_ITLB);
	if (rc != HV_EOK)
		panic("Error code = %lu.\n", rc);
}

void tlb_arch_init()
{
	demap_all();
}

void tlb_invalidate_all()
{
	demap_all();
}

void tlb_invalidate_asid(asid_t asid)
{
	hypercall_fast(MMU_DEMAP_CTX, 0, 0, asid, MAP_DTLB | MAP_ITLB);
}

void tlb_invalidate_pages(asid_t asid, uintptr_t page, size_t count)
{
	// One call per page costs more than forgetting the context beyond a few pages.
	if (count > TLB_DEMAP_PAGES_MAX) {
		tlb_invalidate_asid(asid);
		return;
	}
	for (size_t i = 0; i < count; i++)
		hypercall_fast(MMU_DEMAP_PAGE, 0, 0, page + i * PAGE_SIZE, asid, MAP_DTLB | MAP_ITLB);
}

uint64_t pte_to_tte_data(const pte_t *pte, bool insn, bool ro)
{
	uint64_t data = TTE_V | (pte->frame & ~static_cast<uint64_t>(PAGE_SIZE - 1)) | TTE_SZ_8K;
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

void dtlb_insert_mapping(uintptr_t page, uintptr_t frame, unsigned pagesize, bool locked,
    bool cacheable)
{
	uint64_t data = TTE_V | frame | TTE_P | TTE_W | pagesize;
	if (cacheable)
		data |= TTE_CP | TTE_CV;
	if (locked)
		hypercall_fast(MMU_MAP_PERM_ADDR, page, 0, data, MAP_DTLB);
	else
		(void) hypercall_mmu_map_addr(page, 0, data, MAP_DTLB);
}

// Loads a translation of the current address space in its context as it is now: the ASID may
// have changed while the handler slept on the page-table lock.
static void map_current(uintptr_t page, uint64_t data, uint64_t flags, bool demap_first)
{
	ipl_t ipl = interrupts_disable();
	asid_t asid = AS->asid;
	if (demap_first)
		hypercall_fast(MMU_DEMAP_PAGE, 0, 0, page, asid, MAP_DTLB);
	(void) hypercall_mmu_map_addr(page, asid, data, flags);
	interrupts_restore(ipl);
}

// The kernel's own pages are mapped by the fast path; reaching here in context 0 is a fault,
// unless a user copy ran without a user address space.
static void kernel_miss(const char *name, uintptr_t page, istate_t *istate, pf_access_t access,
    uintptr_t addr)
{
	if (copy_failover(istate))
		return;
	const char *what = page == 0 ? name : "Unexpected kernel page fault.";
	fault_if_from_uspace(istate, "%s, page=%p (asid=%ld).", what, reinterpret_cast<void *>(page),
	    0l);
	panic_memtrap(istate, access, addr, "%s, page=%p (asid=%ld).", what,
	    reinterpret_cast<void *>(page), 0l);
}

void fast_data_access_mmu_miss(uint64_t page_and_context, istate_t *istate)
{
	uintptr_t page = ALIGN_DOWN(page_and_context, PAGE_SIZE);
	long ctx = static_cast<long>(page_and_context & PAGE_CONTEXT_MASK);
	if (ctx == 0) {
		kernel_miss(__func__, page, istate, PF_ACCESS_UNKNOWN, page);
		return;
	}

	page_table_lock(AS, true);
	pte_t *pte = page_mapping_find(AS, page);
	if (pte && pte->present && pte->readable) {
		// Read-only at first: the first write takes the protection path, which marks it dirty.
		pte->accessed = 1;
		map_current(page, pte_to_tte_data(pte, false, true), MAP_DTLB, false);
		dtsb_pte_copy(pte, true);
		page_table_unlock(AS, true);
		return;
	}
	page_table_unlock(AS, true);

	if (as_page_fault(page, PF_ACCESS_READ, istate) == AS_PF_FAULT) {
		fault_if_from_uspace(istate, "%s, page=%p (asid=%ld).", __func__,
		    reinterpret_cast<void *>(page), ctx);
		panic_memtrap(istate, PF_ACCESS_READ, page, "%s, page=%p (asid=%ld).", __func__,
		    reinterpret_cast<void *>(page), ctx);
	}
}

void fast_instruction_access_mmu_miss(uint64_t page_and_context, istate_t *istate)
{
	uintptr_t page = ALIGN_DOWN(page_and_context, PAGE_SIZE);
	long ctx = static_cast<long>(page_and_context & PAGE_CONTEXT_MASK);
	if (ctx == 0) {
		// The kernel's code lies in the locked page: this is a wild branch.
		fault_if_from_uspace(istate, "%s, address=%p.", __func__, reinterpret_cast<void *>(page));
		panic_memtrap(istate, PF_ACCESS_EXEC, istate->tpc, "%s, address=%p.", __func__,
		    reinterpret_cast<void *>(page));
	}

	page_table_lock(AS, true);
	pte_t *pte = page_mapping_find(AS, page);
	if (pte && pte->present && pte->exec) {
		pte->accessed = 1;
		map_current(page, pte_to_tte_data(pte, true, true), MAP_ITLB, false);
		itsb_pte_copy(pte);
		page_table_unlock(AS, true);
		return;
	}
	page_table_unlock(AS, true);

	if (as_page_fault(page, PF_ACCESS_EXEC, istate) == AS_PF_FAULT) {
		fault_if_from_uspace(istate, "%s, address=%p.", __func__, reinterpret_cast<void *>(page));
		panic_memtrap(istate, PF_ACCESS_EXEC, page, "%s, address=%p.", __func__,
		    reinterpret_cast<void *>(page));
	}
}

void fast_data_access_protection(uint64_t page_and_context, istate_t *istate)
{
	uintptr_t page = ALIGN_DOWN(page_and_context, PAGE_SIZE);
	long ctx = static_cast<long>(page_and_context & PAGE_CONTEXT_MASK);

	if (ctx != 0) {
		page_table_lock(AS, true);
		pte_t *pte = page_mapping_find(AS, page);
		if (pte && pte->present && pte->writable) {
			pte->accessed = 1;
			pte->dirty = 1;
			map_current(page, pte_to_tte_data(pte, false, false), MAP_DTLB, true);
			dtsb_pte_copy(pte, false);
			page_table_unlock(AS, true);
			return;
		}
		page_table_unlock(AS, true);
	}

	// Kernel translations are writable: in context 0 this is a store to a read-only page.
	if (ctx == 0 || as_page_fault(page, PF_ACCESS_WRITE, istate) == AS_PF_FAULT) {
		fault_if_from_uspace(istate, "%s, page=%p (asid=%ld).", __func__,
		    reinterpret_cast<void *>(page), ctx);
		panic_memtrap(istate, PF_ACCESS_WRITE, page, "%s, page=%p (asid=%ld).", __func__,
		    reinterpret_cast<void *>(page), ctx);
	}
}
