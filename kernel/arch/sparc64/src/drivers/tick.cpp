// The tick timer: level 14 from the tick-compare register, rearmed a period ahead each time.
#include <arch/drivers/tick.h>
#include <arch/interrupt.h>
#include <cpu.h>
#include <debug.h>
#include <the.h>
#include <time/clock.h>

static constexpr uint64_t TICK_COUNTER_MASK = ~(1ul << 63);  // without the non-privileged-trap bit
static constexpr uint64_t SOFTINT_TICK = 1ul << 0;
// Counter ticks the last check and the compare write take, and then some.
static constexpr uint64_t TICK_WRITE_MARGIN = 64;

static uint64_t tick_counter()
{
	uint64_t v;
	asm volatile("rdpr %%tick, %0" : "=r"(v));
	return v & TICK_COUNTER_MASK;
}

// Writing the compare value with its top bit clear also enables the interrupt.
static void tick_compare_write(uint64_t v)
{
	asm volatile("wr %0, 0, %%tick_cmpr" : : "r"(v & TICK_COUNTER_MASK) : "memory");
}

static uint64_t softint_read()
{
	uint64_t v;
	asm volatile("rd %%softint, %0" : "=r"(v));
	return v;
}

static void softint_clear(uint64_t bits)
{
	asm volatile("wr %0, 0, %%clear_softint" : : "r"(bits) : "memory");
}

static uint64_t tick_period()
{
	return CPU->arch.clock_frequency / HZ;
}

void tick_init()
{
	interrupt_register(TICK_INT, "softint.tick_int", tick_interrupt);
	CPU->arch.next_tick_cmpr = tick_counter() + tick_period();
	tick_compare_write(CPU->arch.next_tick_cmpr);
}

void tick_interrupt(unsigned int n, istate_t *)
{
	ASSERT(n == TICK_INT);

	// Level 14 is shared with other sources; only a compare match is ours.
	if ((softint_read() & SOFTINT_TICK) == 0)
		return;
	softint_clear(SOFTINT_TICK);

	// Whole periods that went by without an interrupt are counted, the rest rearms the compare.
	uint64_t period = tick_period();
	uint64_t drift = tick_counter() - CPU->arch.next_tick_cmpr;
	while (drift > period) {
		drift -= period;
		CPU->missed_clock_ticks++;
	}
	uint64_t next = tick_counter() - drift + period;
	// A compare value the counter has already passed never matches: the tick would stop for
	// good. One too close to the counter is passed before it is written. Skip whole periods
	// until it lies safely ahead; they are ticks missed like any other.
	while (
	    static_cast<int64_t>(next - tick_counter()) < static_cast<int64_t>(TICK_WRITE_MARGIN)) {
		next += period;
		CPU->missed_clock_ticks++;
	}
	CPU->arch.next_tick_cmpr = next;
	tick_compare_write(next);

	clock();
}
