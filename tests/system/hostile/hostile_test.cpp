// Hostile programs against the kernel: the system-call fuzzer in several tasks at once, also while
// allocations fail. The kernel must answer afterwards, with every count back where a boot without
// programs has it.
#include <gtest/gtest.h>

#include <iostream>
#include <regex>

#include "hostile_boot.h"

namespace {

using hostile::Boot;
using hostile::Init;

constexpr uint64_t FUZZ_SEED = 20261222;
constexpr uint64_t FUZZ_CALLS = 800;  // per thread
constexpr uint64_t FUZZ_THREADS = 4;
constexpr unsigned FUZZ_TASKS = 3;
constexpr uint64_t RUN_BUDGET = 20'000'000'000ull;

std::vector<Init> fuzzers(const std::string &tag, uint64_t seed, uint64_t calls, uint64_t skip = 0)
{
	std::string path = std::string(FUZZ_WORK_DIR) + "/sysfuzz-" + tag;
	std::vector<Init> inits;
	if (!hostile::write_sysfuzz(path, seed, calls, FUZZ_THREADS, 0, skip)) {
		inits.push_back({"sysfuzz", std::string(SYSFUZZ) + " (no parameter record)"});
		return inits;
	}
	for (unsigned i = 0; i < FUZZ_TASKS; i++)
		inits.push_back({"sysfuzz" + std::to_string(i), path});
	return inits;
}

uint64_t calls_done(const std::string &out)
{
	uint64_t n = 0;
	std::regex done("sysfuzz [0-9]+: done, ([0-9]+) calls");
	for (std::sregex_iterator it(out.begin(), out.end(), done), end; it != end; ++it)
		n += std::stoull((*it)[1]);
	return n;
}

// A fuzzer whose threads make no fuzzed call: once it is gone every count is at its baseline, to
// the frame. The reclaim that the counts start with must also empty the magazines that the
// destructors of the objects it gives back fill on its way (a thread's window buffer goes back
// to the heap, whose turn may have passed).
TEST(Hostile, AFuzzerThatMakesNoCallLeavesEveryCountAtItsBaseline)
{
	std::string path = std::string(FUZZ_WORK_DIR) + "/sysfuzz-idle";
	ASSERT_TRUE(hostile::write_sysfuzz(path, 1, 1, FUZZ_THREADS, 0, ~0ull))
	    << SYSFUZZ << ": not built, or without its parameter record";
	std::vector<Init> inits = {{"sysfuzz", path}};
	Boot b(inits);
	ASSERT_TRUE(b.ready()) << "not built: " << b.missing();
	EXPECT_TRUE(b.wait_tasks_gone(RUN_BUDGET)) << b.cmd("tasks") << b.out();
	EXPECT_FALSE(b.panicked()) << b.out();
	b.run(100'000'000);
	EXPECT_EQ(hostile::leaks(b.counts(), inits), "") << b.out();
}

TEST(Hostile, FuzzedSystemCallsLeaveTheKernelAnsweringAndNothingLeaked)
{
	std::vector<Init> inits = fuzzers("test", FUZZ_SEED, FUZZ_CALLS);
	Boot b(inits);
	ASSERT_TRUE(b.ready()) << "not built: " << b.missing();
	ASSERT_TRUE(b.wait_for("system.counts: ", 2'000'000'000ull)) << b.out();
	EXPECT_TRUE(b.wait_tasks_gone(RUN_BUDGET)) << b.cmd("tasks") << b.out();
	EXPECT_FALSE(b.panicked()) << b.out();
	EXPECT_NE(b.cmd("version").find("QUENTAR"), std::string::npos) << b.out();
	// The last address spaces go with a kernel thread that comes by every 5 s.
	b.run(100'000'000);
	hostile::Counts after = b.counts();
	EXPECT_EQ(hostile::leaks(after, inits), "");
	// The tasks that were not killed made their calls.
	EXPECT_GT(calls_done(b.out()), 0u) << b.out();
	// And dealt with each other through the first task: connections, phones offered, areas
	// shared out and in, data written and read, each accepted and refused, some passed on.
	hostile::Shares shared = hostile::shares(b.out());
	std::cout << hostile::describe(shared) << "\n";
	EXPECT_EQ(hostile::share_gaps(shared), "") << b.out();
}

TEST(Hostile, TheSameSeedMakesTheSameRun)
{
	std::string outs[2];
	for (std::string &out : outs) {
		std::vector<Init> inits = fuzzers("again", FUZZ_SEED + 1, 500);
		Boot b(inits);
		ASSERT_TRUE(b.ready()) << "not built: " << b.missing();
		b.run(1'000'000'000);
		out = b.out();
	}
	EXPECT_EQ(outs[0], outs[1]);
	EXPECT_NE(outs[0].find(": seed 20261223,"), std::string::npos) << outs[0];
}

TEST(Hostile, SysinfoCountsAgreeWithTheConsole)
{
	std::vector<Init> inits = fuzzers("sysinfo", FUZZ_SEED, 0);
	Boot b({inits[0]});
	ASSERT_TRUE(b.ready()) << "not built: " << b.missing();
	ASSERT_TRUE(b.wait_for("system.counts: ", 2'000'000'000ull)) << b.out();
	std::smatch m;
	std::string out = b.out();
	ASSERT_TRUE(std::regex_search(out, m,
	    std::regex("system.counts: ([0-9]+) tasks, ([0-9]+) threads, ([0-9]+) slab caches")));
	hostile::Counts c = b.counts();
	ASSERT_TRUE(c.ok);
	// The kernel task and the fuzzer; the cache list the console prints in full.
	EXPECT_EQ(std::stoull(m[1]), 2u);
	EXPECT_EQ(std::stoull(m[3]), c.objects.size());
	EXPECT_GT(std::stoull(m[2]), 1u);
}

// The fuzzer again while every few allocations that may fail fail: the calls see errors, the
// kernel neither panics nor loses anything. (Switched on from the console once the tasks run.)
// Killed from the console while they run, which also takes the kernel through spills of kernel
// windows into the threads' window buffers whose pages the TLB has let go.
TEST(Hostile, FuzzedSystemCallsUnderFaultInjectionSeeErrorsButNoPanicAndNoLeak)
{
	// Fuzzers without end, killed from the console while the allocations still fail. Thread
	// creation (case 30) and the TLS call (32) are left out, so that the tasks live until they
	// are killed, and the futex sleeps (31), so that their workers keep calling.
	std::vector<Init> inits =
	    fuzzers("inject", FUZZ_SEED, 0, 1ull << 30 | 1ull << 31 | 1ull << 32);
	Boot b(inits);
	ASSERT_TRUE(b.ready()) << "not built: " << b.missing();
	ASSERT_TRUE(b.wait_for("sysfuzz 2: system.counts: ", 2'000'000'000ull)) << b.out();
	b.cmd("version");  // activates the console
	// The busy fuzzers may hold the answers back; the listing below shows what took effect.
	b.cmd("inject heap 3");
	b.cmd("inject slab 4");
	b.cmd("inject frame 5");
	b.run(500'000'000);
	std::string running = b.cmd("tasks");
	for (unsigned id = 2; id < 2 + FUZZ_TASKS; id++)
		b.cmd("kill " + std::to_string(id));
	EXPECT_TRUE(b.wait_tasks_gone(RUN_BUDGET)) << b.cmd("tasks") << b.out();
	EXPECT_FALSE(b.panicked()) << b.out();
	std::string injected = b.cmd("inject");
	std::smatch m;
	ASSERT_TRUE(std::regex_search(injected, m, std::regex("heap every 3, failed ([0-9]+)")))
	    << injected;
	EXPECT_GT(std::stoull(m[1]), 0u) << injected << running << b.out();
	EXPECT_NE(injected.find("slab every 4"), std::string::npos) << injected;
	EXPECT_NE(injected.find("frame every 5"), std::string::npos) << injected;
	EXPECT_NE(b.cmd("inject bogus 5").find("Unknown kind \"bogus\""), std::string::npos);
	EXPECT_NE(b.cmd("inject off").find("Fault injection off."), std::string::npos);
	EXPECT_NE(b.cmd("version").find("QUENTAR"), std::string::npos) << b.out();
	b.run(100'000'000);
	EXPECT_EQ(hostile::leaks(b.counts(), inits), "") << injected;
}

}  // namespace
