// The kernel's entry path on the machine: the 4 MiB kernel translation rebuilt through context
// 1 into a permanent one, the processor id, the fault status area, then a data miss that the
// fault area describes. Every hypervisor status is printed.
#include "bare.h"

namespace
{

constexpr u64 kernel_va = 0x400000;
constexpr u64 ctx_primary = 0x8; // ASI_MMU (0x21) register
constexpr u64 unmapped_va = 0x10000000;

alignas(MMU_FSA_ALIGNMENT) mmu_fsa_t fault_area;

void set_primary_context(u64 ctx)
{
	asm volatile("stxa %0, [%1] 0x21\n\tmembar #Sync"
	             :
	             : "r"(ctx), "r"(ctx_primary)
	             : "memory");
}

void status(const char *what, u64 s)
{
	rt_puts(what);
	rt_puts(" status ");
	rt_dec(s);
	rt_putc('\n');
}

__attribute__((noinline)) u64 still_running(u64 x)
{
	static volatile u64 cell = 41;
	return cell + x;
}

} // namespace

extern "C" void prog_main()
{
	rt_puts("kernel entry path\n");
	const u64 flags = MAP_ITLB | MAP_DTLB;
	// Valid, cacheable, privileged, executable, writable, 4 MiB.
	u64 tte = TTE_V | (bare_physmem_base + kernel_va) | TTE_CP | TTE_CV | TTE_P | TTE_X |
	          TTE_W | TTE_SZ_4M;
	status("map_addr ctx 1", hv::map_addr(kernel_va, 1, tte, flags).status);
	set_primary_context(1);
	status("demap ctx 0", hv::fast_call(MMU_DEMAP_CTX, 0, 0, 0, flags).status);
	status("map_perm_addr", hv::fast_call(MMU_MAP_PERM_ADDR, kernel_va, 0, tte, flags).status);
	set_primary_context(0);
	status("demap ctx 1", hv::fast_call(MMU_DEMAP_CTX, 0, 0, 1, flags).status);
	rt_puts("locked mapping: ");
	rt_dec(still_running(1));
	rt_putc('\n');

	hv::Result id = hv::fast_call(CPU_MYID);
	rt_puts("cpu_myid status ");
	rt_dec(id.status);
	rt_puts(" id ");
	rt_dec(id.ret1);
	rt_putc('\n');
	u64 fa_ra = bare_ka2ra(reinterpret_cast<u64>(&fault_area));
	hv::Result fa = hv::fast_call(MMU_FAULT_AREA_CONF, fa_ra);
	rt_puts("fault area status ");
	rt_dec(fa.status);
	rt_puts(" previous ");
	rt_hex(fa.ret1);
	rt_putc('\n');

	// No TSB is registered: a load from an unmapped page is a fast data miss, with the address
	// (page-aligned) and the context in the data half of the fault area.
	bare_expected_tt = 0x68;
	u64 v = 0x1234;
	asm volatile("ldx [%1], %0" : "+r"(v) : "r"(unmapped_va) : "memory");
	rt_puts("data miss: tt ");
	rt_hex(bare_taken_trap.tt, 3);
	rt_puts(" tl ");
	rt_dec(bare_taken_trap.tl);
	rt_puts(" dfa ");
	rt_hex(fault_area.dfa & ~0x1fffUL);
	rt_puts(" dfc ");
	rt_dec(fault_area.dfc);
	rt_puts(" register kept ");
	rt_hex(v, 4);
	rt_putc('\n');
	rt_puts("done\n");
}
