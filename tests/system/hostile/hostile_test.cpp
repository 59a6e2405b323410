// Hostile programs against the kernel: the system-call fuzzer in several tasks at once. The kernel
// must answer afterwards, with every count back where a boot without programs has it.
#include <gtest/gtest.h>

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

TEST(Hostile, FuzzedSystemCallsLeaveTheKernelAnsweringAndNothingLeaked)
{
	long kept = hostile::idle_fuzzer_frames();
	ASSERT_GE(kept, 0) << "the idle fuzzer did not run";
	EXPECT_LE(kept, 1) << "the fuzzer's start holds more than it did";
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
	EXPECT_EQ(hostile::leaks(after, inits, kept), "");
	// The tasks that were not killed made their calls.
	EXPECT_GT(calls_done(b.out()), 0u) << b.out();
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

}  // namespace
