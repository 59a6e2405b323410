// Time-outs and the clock tick on one simulated processor: the delta list, the tick on which a
// time-out fires, unregistering, uptime and missed ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "kernel_names.h"
#include <arch/mm/page.h>
#include <cpu.h>
#include <ddi/ddi.h>
#include <mm/frame.h>
#include <sysinfo/sysinfo.h>
#include <the.h>
#include <time/clock.h>
#include <time/timeout.h>

// The clock calls these; nothing here runs a thread. Frames come from one host page, and what
// the clock publishes is recorded.
void scheduler() {}
void udebug_before_thread_runs() {}

namespace
{
alignas(FRAME_SIZE) uint8_t clock_frame[FRAME_SIZE];
bool clock_frame_free = true;
std::vector<parea_t *> pareas;
std::vector<std::pair<std::string, uint64_t>> sysinfo_values;
} // namespace

uintptr_t frame_alloc_generic(uint8_t, frame_flags_t, size_t *)
{
	return clock_frame_free ? reinterpret_cast<uintptr_t>(clock_frame) : 0;
}
void ddi_parea_register(parea_t *parea)
{
	pareas.push_back(parea);
}
void sysinfo_set_item_val(const char *name, sysinfo_item_t **, uint64_t val)
{
	sysinfo_values.emplace_back(name, val);
}

namespace
{

struct Fired {
	std::vector<std::string> names;
	int tick = 0;
	std::vector<int> ticks;
};

Fired *fired;

struct Named {
	timeout_t t;
	std::string name;
};

void handler(void *arg)
{
	fired->names.push_back(static_cast<Named *>(arg)->name);
	fired->ticks.push_back(fired->tick);
}

class Clock : public ::testing::Test
{
protected:
	cpu_t cpu{};
	uptime_t up{};
	Fired log;

	void SetUp() override
	{
		the_initialize(THE);
		CPU = &cpu;
		irq_spinlock_initialize(&cpu.lock, "cpus[].lock");
		timeout_init();
		uptime = &up;
		fired = &log;
	}

	void TearDown() override { CPU = nullptr; }

	void tick()
	{
		log.tick++;
		ipl_t ipl = interrupts_disable();
		clock();
		interrupts_restore(ipl);
	}

	void arm(Named &n, uint64_t usec)
	{
		timeout_initialize(&n.t);
		timeout_register(&n.t, usec, handler, &n);
	}

	std::vector<uint64_t> deltas()
	{
		std::vector<uint64_t> out;
		for (link_t *l = cpu.timeout_active_head.next; l != &cpu.timeout_active_head;
		     l = l->next)
			out.push_back(list_get_instance(l, timeout_t, link)->ticks);
		return out;
	}
};

TEST_F(Clock, FiresOnTheTickAfterItsDeltaRunsOut)
{
	const struct {
		uint64_t usec;
		int tick; // the tick on which it fires
	} cases[] = {{5000, 1}, {10000, 2}, {25000, 3}, {0, 1}, {1000000, 101}};
	for (const auto &c : cases) {
		log = {};
		Named n{{}, "t"};
		arm(n, c.usec);
		for (int i = 0; i < 200 && log.names.empty(); i++)
			tick();
		ASSERT_EQ(log.ticks.size(), 1u) << c.usec;
		EXPECT_EQ(log.ticks[0], c.tick) << c.usec;
		EXPECT_EQ(n.t.cpu, nullptr);
	}
}

TEST_F(Clock, DeltasAreKeptInExpiryOrder)
{
	Named a{{}, "30000"}, b{{}, "10000"}, c{{}, "20000"};
	arm(a, 30000);
	arm(b, 10000);
	arm(c, 20000);
	EXPECT_EQ(deltas(), (std::vector<uint64_t>{1, 1, 1}));
	for (int i = 0; i < 5; i++)
		tick();
	EXPECT_EQ(log.names, (std::vector<std::string>{"10000", "20000", "30000"}));
	EXPECT_EQ(log.ticks, (std::vector<int>{2, 3, 4}));
}

TEST_F(Clock, EqualExpiriesFireInRegistrationOrderInOneTick)
{
	Named a{{}, "first"}, b{{}, "second"};
	arm(a, 20000);
	arm(b, 20000);
	for (int i = 0; i < 4; i++)
		tick();
	EXPECT_EQ(log.names, (std::vector<std::string>{"first", "second"}));
	EXPECT_EQ(log.ticks, (std::vector<int>{3, 3}));
}

TEST_F(Clock, UnregisteringTheHeadKeepsTheNextOneOnTime)
{
	Named a{{}, "a"}, b{{}, "b"};
	arm(a, 20000);
	arm(b, 40000);
	tick();
	EXPECT_TRUE(timeout_unregister(&a.t));
	EXPECT_FALSE(timeout_unregister(&a.t)); // no longer armed
	for (int i = 0; i < 6; i++)
		tick();
	EXPECT_EQ(log.names, (std::vector<std::string>{"b"}));
	EXPECT_EQ(log.ticks, (std::vector<int>{5}));
}

TEST_F(Clock, UptimeAfterAHundredTicks)
{
	// The clock keeps the fraction of a second to itself: start at a whole second.
	for (int i = 0; i < 100 && up.seconds1 == 0; i++)
		tick();
	up = {};
	for (int i = 0; i < 100; i++)
		tick();
	EXPECT_EQ(up.seconds1, 1u);
	EXPECT_EQ(up.seconds2, 1u);
	EXPECT_EQ(up.useconds, 0u);
	tick();
	EXPECT_EQ(up.useconds, 10000u);
}

TEST_F(Clock, MissedTicksRunInOneCall)
{
	Named n{{}, "t"};
	arm(n, 30000); // 3 ticks: fires on the fourth
	cpu.missed_clock_ticks = 3;
	uint64_t before = up.useconds + 1000000 * up.seconds1;
	tick();
	EXPECT_EQ(up.useconds + 1000000 * up.seconds1 - before, 40000u);
	EXPECT_EQ(cpu.missed_clock_ticks, 0u);
	EXPECT_EQ(log.names.size(), 1u);
}

TEST_F(Clock, DoubleRegistrationPanics)
{
	Named n{{}, "t"};
	arm(n, 10000);
	EXPECT_DEATH(timeout_register(&n.t, 10000, handler, &n), "Unexpected: timeout->cpu != 0.");
}

} // namespace

namespace
{

// The uptime frame is published for user space: one unprivileged area and its address.
TEST_F(Clock, CounterInitPublishesTheUptimeFrame)
{
	pareas.clear();
	sysinfo_values.clear();
	std::fill(std::begin(clock_frame), std::end(clock_frame), uint8_t{0xa5});
	clock_frame_free = true;
	clock_counter_init();

	uintptr_t faddr = reinterpret_cast<uintptr_t>(clock_frame);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(uptime), PA2KA(faddr));
	EXPECT_EQ(uptime->seconds1, 0u);
	EXPECT_EQ(uptime->useconds, 0u);
	EXPECT_EQ(uptime->seconds2, 0u);
	ASSERT_EQ(pareas.size(), 1u);
	EXPECT_EQ(pareas[0]->pbase, faddr);
	EXPECT_EQ(pareas[0]->frames, 1u);
	EXPECT_TRUE(pareas[0]->unpriv);
	ASSERT_EQ(sysinfo_values.size(), 1u);
	EXPECT_EQ(sysinfo_values[0].first, "clock.faddr");
	EXPECT_EQ(sysinfo_values[0].second, faddr);
}

TEST_F(Clock, CounterInitWithoutAFramePanics)
{
	clock_frame_free = false;
	EXPECT_DEATH(clock_counter_init(), "Cannot allocate page for clock\\.");
	clock_frame_free = true;
}

} // namespace
