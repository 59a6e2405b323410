// The TLB of this processor: translations loaded through the hypervisor, demaps, and the MMU
// traps that the TSB and the kernel's fast path leave to the kernel.
#include <arch/asm.h>
#include <arch/barrier.h>
#include <arch/mm/page.h>
#include <arch/mm/tlb.h>
#include <arch/mm/tsb.h>
#include <arch/mm/tte.h>
#include <arch/sun4v/hypercall.h>
#include <config.h>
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

// The walker must never see half an entry: invalid while it changes, valid last. Inline: these
// run on every TLB miss the kernel serves.
static inline void tsb_write(pte_t *pte, uint64_t data)
{
	// Only the installed space's TSB is written here: its permanent translation, where it
	// needs one, is in place, and nothing is left to demap (tsb_touch).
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

static inline void itsb_pte_copy(pte_t *pte)
{
	tsb_write(pte, pte_to_tte_data(pte, true, true));
}

// One entry serves both fetches and data: it keeps the execute permission.
static inline void dtsb_pte_copy(pte_t *pte, bool ro)
{
	tsb_write(pte, pte_to_tte_data(pte, false, ro));
}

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
		hypercall_fast(MMU_DEMAP_PAGE, 0, 0, page + i * PAGE_SIZE, asid,
		    MAP_DTLB | MAP_ITLB);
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

// With one processor and interrupts disabled nothing can take the address space's mutex or the
// page hash's until they come back on: when both are free, the table cannot change, and a miss
// is served without taking them (which would only take and give back both at once).
static bool page_table_uncontended(as_t *as)
{
	return config.cpu_count == 1 && !mutex_locked(&as->lock) && !mutex_locked(&page_ht_lock);
}

// The kernel's own pages are mapped by the fast path; reaching here in context 0 is a fault,
// unless a user copy ran without a user address space.
static void kernel_miss(const char *name, uintptr_t page, istate_t *istate, pf_access_t access,
    uintptr_t addr)
{
	if (copy_failover(istate))
		return;
	const char *what = page == 0 ? name : "Unexpected kernel page fault.";
	fault_if_from_uspace(istate, "%s, page=%p (asid=%ld).", what,
	    reinterpret_cast<void *>(page), 0l);
	panic_memtrap(istate, access, addr, "%s, page=%p (asid=%ld).", what,
	    reinterpret_cast<void *>(page), 0l);
}

// Runs load(pte) on the page's entry of the current address space if it passes accept(pte): with
// interrupts disabled and no locking when the page table is uncontended, else under its lock.
// False when there is no such entry.
template <typename Accept, typename Load>
[[gnu::always_inline]] static inline bool with_entry(uintptr_t page, Accept accept, Load load)
{
	// A thread of a task without an address space has no entries to find.
	if (!AS)
		return false;
	ipl_t ipl = interrupts_disable();
	if (page_table_uncontended(AS)) {
		pte_t *pte = page_ht_lookup(AS, page);
		bool ok = pte && pte->present && accept(pte);
		if (ok)
			load(pte);
		interrupts_restore(ipl);
		return ok;
	}
	interrupts_restore(ipl);

	page_table_lock(AS, true);
	pte_t *pte = page_mapping_find(AS, page);
	bool ok = pte && pte->present && accept(pte);
	if (ok) {
		ipl = interrupts_disable();
		load(pte);
		interrupts_restore(ipl);
	}
	page_table_unlock(AS, true);
	return ok;
}

// Read-only at first: the first write takes the protection path, which marks the page dirty.
[[gnu::always_inline]] static inline bool dtlb_fill(uintptr_t page)
{
	return with_entry(
	    page, [](pte_t *pte) { return pte->readable != 0; },
	    [page](pte_t *pte) {
		    pte->accessed = 1;
		    (void) hypercall_mmu_map_addr(page, AS->asid, pte_to_tte_data(pte, false, true),
		        MAP_DTLB);
		    dtsb_pte_copy(pte, true);
	    });
}

[[gnu::always_inline]] static inline bool itlb_fill(uintptr_t page)
{
	return with_entry(
	    page, [](pte_t *pte) { return pte->exec != 0; },
	    [page](pte_t *pte) {
		    pte->accessed = 1;
		    (void) hypercall_mmu_map_addr(page, AS->asid, pte_to_tte_data(pte, true, true),
		        MAP_ITLB);
		    itsb_pte_copy(pte);
	    });
}

// The read-only translation gives way to the writable one.
[[gnu::always_inline]] static inline bool dtlb_upgrade(uintptr_t page)
{
	return with_entry(
	    page, [](pte_t *pte) { return pte->writable != 0; },
	    [page](pte_t *pte) {
		    pte->accessed = 1;
		    pte->dirty = 1;
		    hypercall_fast(MMU_DEMAP_PAGE, 0, 0, page, AS->asid, MAP_DTLB);
		    (void) hypercall_mmu_map_addr(page, AS->asid,
		        pte_to_tte_data(pte, false, false), MAP_DTLB);
		    dtsb_pte_copy(pte, false);
	    });
}

// A resolved fault is loaded at once, sparing the retried access another miss.
void fast_data_access_mmu_miss(uint64_t page_and_context, istate_t *istate)
{
	uintptr_t page = ALIGN_DOWN(page_and_context, PAGE_SIZE);
	long ctx = static_cast<long>(page_and_context & PAGE_CONTEXT_MASK);
	if (ctx == 0) {
		kernel_miss(__func__, page, istate, PF_ACCESS_UNKNOWN, page);
		return;
	}
	if (dtlb_fill(page))
		return;

	int rc = as_page_fault(page, PF_ACCESS_READ, istate);
	if (rc == AS_PF_OK) {
		(void) dtlb_fill(page);
	} else if (rc == AS_PF_FAULT) {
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
		fault_if_from_uspace(istate, "%s, address=%p.", __func__,
		    reinterpret_cast<void *>(page));
		panic_memtrap(istate, PF_ACCESS_EXEC, istate->tpc, "%s, address=%p.", __func__,
		    reinterpret_cast<void *>(page));
	}
	if (itlb_fill(page))
		return;

	int rc = as_page_fault(page, PF_ACCESS_EXEC, istate);
	if (rc == AS_PF_OK) {
		(void) itlb_fill(page);
	} else if (rc == AS_PF_FAULT) {
		fault_if_from_uspace(istate, "%s, address=%p.", __func__,
		    reinterpret_cast<void *>(page));
		panic_memtrap(istate, PF_ACCESS_EXEC, page, "%s, address=%p.", __func__,
		    reinterpret_cast<void *>(page));
	}
}

void fast_data_access_protection(uint64_t page_and_context, istate_t *istate)
{
	uintptr_t page = ALIGN_DOWN(page_and_context, PAGE_SIZE);
	long ctx = static_cast<long>(page_and_context & PAGE_CONTEXT_MASK);
	if (ctx != 0 && dtlb_upgrade(page))
		return;

	// Kernel translations are writable: in context 0 this is a store to a read-only page.
	int rc = ctx == 0 ? AS_PF_FAULT : as_page_fault(page, PF_ACCESS_WRITE, istate);
	if (rc == AS_PF_OK) {
		(void) dtlb_upgrade(page);
	} else if (rc == AS_PF_FAULT) {
		fault_if_from_uspace(istate, "%s, page=%p (asid=%ld).", __func__,
		    reinterpret_cast<void *>(page), ctx);
		panic_memtrap(istate, PF_ACCESS_WRITE, page, "%s, page=%p (asid=%ld).", __func__,
		    reinterpret_cast<void *>(page), ctx);
	}
}
