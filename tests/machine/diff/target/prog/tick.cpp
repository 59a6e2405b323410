// The tick timer as the kernel uses it: %tick_cmpr raising interrupt level 14 through SOFTINT,
// held off while PIL >= 14 or interrupts are disabled, taken once PIL drops, and a wait in a
// branch to itself that the machine's virtual clock leaps to the compare value.
#include "bare.h"

namespace
{

u64 tick()
{
	return bare_tick();
}

void set_tick_cmpr(u64 v)
{
	asm volatile("wr %0, 0, %%tick_cmpr" : : "r"(v));
}

u64 softint()
{
	u64 v;
	asm volatile("rd %%softint, %0" : "=r"(v));
	return v;
}

void set_pil(u64 pil)
{
	asm volatile("wrpr %0, 0, %%pil" : : "r"(pil));
}

void interrupts(bool on)
{
	u64 ps = PSTATE_PRIV | PSTATE_PEF | (on ? PSTATE_IE : 0);
	asm volatile("wrpr %0, 0, %%pstate" : : "r"(ps) : "memory");
}

void spin(unsigned n)
{
	for (unsigned i = 0; i < n; i++)
		asm volatile("" : : : "memory");
}

void report(const char *what)
{
	rt_puts(what);
	rt_puts(": tt ");
	rt_hex(bare_taken_trap.tt, 3);
	rt_puts(" tl ");
	rt_dec(bare_taken_trap.tl);
	rt_puts(" softint after ");
	rt_hex(softint() & 0x1ffff, 5);
	rt_putc('\n');
	bare_taken_trap.tt = 0;
	bare_taken_trap.tl = 0;
}

} // namespace

extern "C" void prog_main()
{
	bare_expected_tt = TT_INTERRUPT_LEVEL(14);

	// Compare reached with interrupts disabled: SOFTINT.TICK_INT is set, nothing is taken.
	set_tick_cmpr(tick() + 200);
	spin(1000);
	rt_puts("masked by ie: softint ");
	rt_hex(softint() & 0x1ffff, 5);
	rt_puts(" taken ");
	rt_hex(bare_taken_trap.tt, 3);
	rt_putc('\n');

	// Enabled but PIL 14: still held off. PIL 13: taken at once.
	set_pil(14);
	interrupts(true);
	spin(1000);
	rt_puts("masked by pil 14: taken ");
	rt_hex(bare_taken_trap.tt, 3);
	rt_putc('\n');
	set_pil(13);
	spin(10);
	interrupts(false);
	report("pil 13");

	// A long wait on a branch to itself: the interrupt ends it (DONE resumes after the branch).
	bare_expected_tt = TT_INTERRUPT_LEVEL(14);
	set_pil(0);
	u64 start = tick();
	set_tick_cmpr(start + 50'000'000);
	interrupts(true);
	asm volatile("1: ba,a 1b" : : : "memory");
	interrupts(false);
	u64 waited = tick() - start;
	report("idle wait");
	rt_puts("waited at least 50000000 ticks: ");
	rt_puts(waited >= 50'000'000 ? "yes" : "no");
	rt_putc('\n');
	rt_puts("done\n");
}
