// Kernel memory beyond the locked 4 MiB page, the way the kernel maps it: 8 KiB pages in a TSB
// for context 0. More pages than the TLBs hold are written and read back (misses refilled from
// the TSB, checked against the real addresses), then demaps, a TSB entry taken away (a miss the
// kernel sees, with the fault area), and a translation given with MMU_MAP_ADDR and taken back.
#include "bare.h"

namespace
{

constexpr u64 page = 8192, n_pages = 256;
constexpr u64 va_base = 0x40000000, alias_va = 0x50000000;
constexpr u64 ra_offset = 32UL << 20; // from physmem_base, well past the image
constexpr u64 flags = MAP_ITLB | MAP_DTLB;

alignas(8192) u64 tsb[512][2];
alignas(MMU_FSA_ALIGNMENT) mmu_fsa_t fault_area;
alignas(TSB_DESC_SIZE) tsb_descr_t description;

u64 page_ra(u64 i)
{
	return bare_physmem_base + ra_offset + i * page;
}
u64 page_tte(u64 i)
{
	return TTE_V | page_ra(i) | TTE_CP | TTE_CV | TTE_P | TTE_W;
}

u64 load_real(u64 ra)
{
	u64 v;
	asm volatile("ldxa [%1] 0x14, %0" : "=r"(v) : "r"(ra));
	return v;
}

u64 load(u64 va)
{
	return *reinterpret_cast<volatile u64 *>(va);
}

void status(const char *what, u64 s)
{
	rt_puts(what);
	rt_puts(" status ");
	rt_dec(s);
	rt_putc('\n');
}

} // namespace

extern "C" void prog_main()
{
	rt_puts("context-0 TSB\n");
	status("fault area",
	    hv::fast_call(MMU_FAULT_AREA_CONF, bare_ka2ra(reinterpret_cast<u64>(&fault_area)))
	        .status);
	for (u64 i = 0; i < n_pages; i++) {
		u64 va = va_base + i * page;
		tsb[(va >> 13) & 511][0] = tsb_tag(va, 0);
		tsb[(va >> 13) & 511][1] = page_tte(i);
	}
	description = {0, 1, 512, 0, 1, bare_ka2ra(reinterpret_cast<u64>(tsb)), 0};
	status("tsb",
	    hv::fast_call(MMU_TSB_CTX0, 1, bare_ka2ra(reinterpret_cast<u64>(&description))).status);

	// Every doubleword of every page through the TSB, checked by real address.
	for (u64 i = 0; i < n_pages; i++)
		for (u64 k = 0; k < page / 8; k++)
			*reinterpret_cast<volatile u64 *>(va_base + i * page + 8 * k) = i << 32 | k;
	u64 wrong = 0;
	for (u64 i = 0; i < n_pages; i++)
		for (u64 k = 0; k < page / 8; k += 37)
			wrong += load_real(page_ra(i) + 8 * k) != (i << 32 | k);
	u64 sum = 0;
	for (u64 i = n_pages; i-- > 0;) // backwards, one word per page: a miss each time
		sum += load(va_base + i * page + 8 * (i % 1024));
	rt_puts("pages written ");
	rt_dec(n_pages);
	rt_puts(", wrong by real address ");
	rt_dec(wrong);
	rt_puts(", read back ");
	rt_hex(sum);
	rt_putc('\n');

	status("demap all", hv::fast_call(MMU_DEMAP_ALL, 0, 0, flags).status);
	rt_line("page 7 after demap", load(va_base + 7 * page + 8));

	// Without its TSB entry and TLB copy the page misses: data_access_MMU_miss, type 3.
	u64 va9 = va_base + 9 * page;
	tsb[(va9 >> 13) & 511][1] &= ~TTE_V;
	status("demap page", hv::fast_call(MMU_DEMAP_PAGE, 0, 0, va9, 0, flags).status);
	bare_expected_tt = TT_DATA_ACCESS_MMU_MISS;
	u64 v = load(va9);
	rt_puts("page 9 without entry: tt ");
	rt_hex(bare_taken_trap.tt, 3);
	rt_puts(" dft ");
	rt_dec(fault_area.dft);
	rt_puts(" dfa ");
	rt_hex(fault_area.dfa & ~0x1fffUL);
	rt_puts(" dfc ");
	rt_dec(fault_area.dfc);
	rt_putc('\n');
	(void)v;

	// A translation the TSB does not hold: an alias of page 3, then taken away again.
	status("map_addr", hv::map_addr(alias_va, 0, page_tte(3), MAP_DTLB).status);
	rt_line("alias of page 3", load(alias_va + 16));
	status("unmap_addr", hv::unmap_addr(alias_va, 0, MAP_DTLB).status);
	bare_taken_trap.tt = 0;
	bare_expected_tt = TT_DATA_ACCESS_MMU_MISS;
	load(alias_va + 16);
	rt_puts("alias after unmap: tt ");
	rt_hex(bare_taken_trap.tt, 3);
	rt_puts(" dfa ");
	rt_hex(fault_area.dfa & ~0x1fffUL);
	rt_putc('\n');
	rt_puts("done\n");
}
