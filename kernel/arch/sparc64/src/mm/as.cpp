// The platform half of address spaces: a TSB for each, the context registers and the TSB
// registration when one is installed.
#include <arch/asi.h>
#include <arch/mm/kernel_mmu.h>
#include <arch/mm/page.h>
#include <arch/mm/tlb.h>
#include <arch/mm/tsb.h>
#include <arch/mm/tte.h>
#include <arch/sun4v/hypercall.h>
#include <config.h>
#include <cpu.h>
#include <debug.h>
#include <genarch/mm/page_ht.h>
#include <lib/memfnc.h>
#include <macros.h>
#include <mm/as.h>
#include <mm/asid.h>
#include <mm/frame.h>
#include <mm/page.h>
#include <panic.h>
#include <the.h>

// The locked 4 MiB page that holds the image.
constexpr uintptr_t KERNEL_PAGE_BASE = 0x400000;
constexpr uintptr_t KERNEL_PAGE_SIZE = 0x400000;

void as_arch_init()
{
	if (config.cpu_active != 1)
		return;
	as_operations = &as_ht_operations;
	asid_fifo_init();
}

void page_arch_init()
{
	if (config.cpu_active != 1)
		return;
	page_mapping_operations = &ht_mapping_operations;
}

int as_constructor_arch(as_t *as, unsigned flags)
{
	uintptr_t tsb = frame_alloc(TSB_FRAMES_ORDER, flags | FRAME_KA);
	if (!tsb)
		return -1;
	memsetb(reinterpret_cast<void *>(tsb), TSB_SIZE, 0);
	as->arch.tsb = reinterpret_cast<tsb_entry_t *>(tsb);

	tsb_descr_t *d = &as->arch.tsb_description;
	d->page_size = TTE_SZ_8K;
	d->associativity = 1;
	d->num_ttes = TSB_ENTRY_COUNT;
	// Context-ignoring: tags hold context 0 and hits take the context register's value.
	d->context = 0;
	d->pgsize_mask = 1 << TTE_SZ_8K;
	d->tsb_base = KA2PA(tsb);
	d->reserved = 0;
	as->arch.tsb_mapped_cpus = 0;
	// Whatever the frames were before, any processor may hold translations of them.
	as->arch.tsb_stale_cpus = ~0ull;
	return 0;
}

int as_destructor_arch(as_t *as)
{
	frame_free(KA2PA(reinterpret_cast<uintptr_t>(as->arch.tsb)));
	as->arch.tsb = nullptr;
	as->arch.tsb_description.tsb_base = 0;
	return 1 << TSB_FRAMES_ORDER;
}

int as_create_arch(as_t *as, unsigned)
{
	// A recycled record may hold the translations of its previous life.
	tsb_touch(&as->arch);
	memsetb(as->arch.tsb, TSB_SIZE, 0);
	return 0;
}

static uint64_t this_cpu_bit()
{
	return CPU ? tsb_cpu_bit(CPU->id) : ~0ull;
}

static bool tsb_outside_kernel_page(as_t *as)
{
	uintptr_t va = reinterpret_cast<uintptr_t>(as->arch.tsb);
	return !overlaps(va, TSB_SIZE, KERNEL_PAGE_BASE, KERNEL_PAGE_SIZE);
}

static void set_secondary_context(uint64_t ctx)
{
	asm volatile("stxa %0, [%1] %2\n\tmembar #Sync"
	             :
	             : "r"(ctx), "r"(VA_SECONDARY_CONTEXT_REG), "i"(ASI_MMU)
	             : "memory");
}

void as_install_arch(as_t *as)
{
	// The trap exit loads the primary context from here on the way to user mode.
	set_secondary_context(as->asid);

	ASSERT(as->arch.tsb);
	uintptr_t va = reinterpret_cast<uintptr_t>(as->arch.tsb);
	if (tsb_outside_kernel_page(as)) {
		// The kernel's 8 KiB translations of the buffer make way for the permanent one.
		// There are none unless the kernel touched it here since its permanent translation
		// went.
		uint64_t bit = this_cpu_bit();
		if (__atomic_load_n(&as->arch.tsb_stale_cpus, __ATOMIC_RELAXED) & bit) {
			__atomic_fetch_and(&as->arch.tsb_stale_cpus, ~bit, __ATOMIC_RELAXED);
			for (uintptr_t p = va; p < va + TSB_SIZE; p += PAGE_SIZE)
				hypercall_fast(MMU_DEMAP_PAGE, 0, 0, p, 0, MAP_DTLB);
		}
		dtlb_insert_mapping(va, KA2PA(va), TTE_SZ_64K, true, true);
		__atomic_fetch_or(&as->arch.tsb_mapped_cpus, bit, __ATOMIC_RELAXED);
	}
	uint64_t rc = hypercall_fast(MMU_TSB_CTXNON0, 1, KA2PA(&as->arch.tsb_description));
	ASSERT(rc == HV_EOK);
	(void) rc;
}

void as_deinstall_arch(as_t *as)
{
	if (as->arch.tsb && tsb_outside_kernel_page(as)) {
		hypercall_fast(MMU_UNMAP_PERM_ADDR, reinterpret_cast<uintptr_t>(as->arch.tsb), 0,
		    MAP_DTLB);
		__atomic_fetch_and(&as->arch.tsb_mapped_cpus, ~this_cpu_bit(), __ATOMIC_RELAXED);
	}
}
