// Translation storage buffers: each address space's hardware-walkable copy of its translations.
#include <arch/barrier.h>
#include <arch/mm/tlb.h>
#include <arch/mm/tsb.h>
#include <arch/mm/tte.h>
#include <cpu.h>
#include <debug.h>
#include <genarch/mm/page_ht.h>
#include <macros.h>
#include <mm/as.h>
#include <mm/tlb.h>
#include <the.h>

// Inline in the invalidation, which every unmapping runs.
[[gnu::always_inline]] static inline void tsb_touch_here(as_arch_t *arch)
{
	uint64_t bit = CPU ? tsb_cpu_bit(CPU->id) : ~0ull;
	uint64_t known = __atomic_load_n(&arch->tsb_mapped_cpus, __ATOMIC_RELAXED) |
	    __atomic_load_n(&arch->tsb_stale_cpus, __ATOMIC_RELAXED);
	if ((known & bit) != bit)
		__atomic_fetch_or(&arch->tsb_stale_cpus, bit, __ATOMIC_RELAXED);
}

void tsb_touch(as_arch_t *arch)
{
	tsb_touch_here(arch);
}

void tsb_invalidate(as_t *as, uintptr_t page, size_t pages)
{
	ASSERT(as->arch.tsb_description.tsb_base);
	tsb_touch_here(&as->arch);
	size_t count = min(pages, TSB_ENTRY_COUNT);
	size_t first = tsb_index(page);
	for (size_t i = 0; i < count; i++)
		as->arch.tsb[(first + i) % TSB_ENTRY_COUNT].data &= ~TTE_V;
	write_barrier();
}
