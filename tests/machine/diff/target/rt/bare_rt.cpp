// Bare-metal runtime for the sun4v machine: hypervisor console, exit and the unexpected-trap
// report.
#include "bare.h"

u64 bare_physmem_base;
u64 bare_bootinfo;

extern "C" [[noreturn]] void bare_halt();

namespace
{

// Usable before (and without) a negotiated core group: the core trap is always served.
void core_puts(const char *s)
{
	for (; *s; s++)
		hv::core_call(API_PUTCHAR, static_cast<u8>(*s));
}

} // namespace

void rt_putc(char c)
{
	// EWOULDBLOCK: the console did not take the character; offer it again.
	while (hv::fast_call(CONS_PUTCHAR, static_cast<u8>(c)).status == HV_EWOULDBLOCK) {
	}
}

void rt_flush() {}

void rt_exit(int status)
{
	hv::fast_call(MACH_EXIT, static_cast<u64>(status));
	// MACH_EXIT does not return; if it did, stop the way the machine recognises as a halt.
	bare_halt();
}

u8 bare_load8(u64 ka)
{
	if (ka - kernel_window_base < kernel_window_size)
		return *reinterpret_cast<const volatile u8 *>(ka);
	u64 v;
	asm volatile("lduba [%1] 0x14, %0" : "=r"(v) : "r"(bare_ka2ra(ka)));
	return static_cast<u8>(v);
}

u64 bare_load64(u64 ka)
{
	if (ka - kernel_window_base < kernel_window_size &&
	    ka - kernel_window_base + 8 <= kernel_window_size)
		return *reinterpret_cast<const volatile u64 *>(ka);
	u64 v;
	asm volatile("ldxa [%1] 0x14, %0" : "=r"(v) : "r"(bare_ka2ra(ka)));
	return v;
}

u64 bare_tick()
{
	u64 t;
	asm volatile("rd %%tick, %0" : "=r"(t));
	return t << 1 >> 1; // without the NPT bit
}

namespace
{
u64 bench_start;
// Inside the loader's 4 MiB translation, which is writable and executable.
alignas(8192) u32 code_buffer[16384];
} // namespace

void *rt_code_buffer(size_t bytes)
{
	if (bytes > sizeof code_buffer)
		rt_fail("code buffer too large");
	return code_buffer;
}

void rt_bench_begin()
{
	bench_start = bare_tick();
}

void rt_bench_end()
{
	u64 insns = bare_tick() - bench_start;
	rt_puts("bench-insns ");
	rt_dec(insns);
	rt_putc('\n');
}

extern "C" [[noreturn]] void bare_main(u64 arg0, u64 bootinfo)
{
	// Only the bootstrap processor runs the program; the others park.
	if ((arg0 & 1) == 0)
		bare_halt();
	bare_physmem_base = arg0 & ~1UL;
	bare_bootinfo = bootinfo;
	// The FP state a Linux process starts with: round to nearest, no traps, no accrued
	// exceptions.
	u64 fsr = 0;
	asm volatile("ldx %0, %%fsr" : : "m"(fsr));
	hv::Result r = hv::core_call(API_SET_VERSION, API_GROUP_CORE, 1, 1);
	if (r.status != HV_EOK) {
		core_puts("bare runtime: API_SET_VERSION for the core group failed\n");
		hv::core_call(API_EXIT, 3);
		bare_halt();
	}
	prog_main();
	rt_exit(0);
}

extern "C" [[noreturn]] void bare_unexpected_trap(u64 tt, u64 tl, u64 tpc, u64 tnpc, u64 tstate)
{
	rt_puts("\nunexpected trap tt ");
	rt_hex(tt, 3);
	rt_puts(" tl ");
	rt_dec(tl);
	rt_puts(" tpc ");
	rt_hex(tpc);
	rt_puts(" tnpc ");
	rt_hex(tnpc);
	rt_puts(" tstate ");
	rt_hex(tstate);
	rt_putc('\n');
	rt_exit(2);
}
