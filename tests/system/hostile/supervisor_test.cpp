// The fuzzers' supervisor with the user-space world (naming service, loader, RAM disk): it starts
// system-call fuzzers through the loader and respawns those that end or that their peers kill.
// Afterwards the kernel answers, and once every task is gone the counts are back where a boot
// without programs has them.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <sstream>

#include <unistd.h>

#include "hostile_boot.h"

namespace {

using hostile::Boot;
using hostile::Init;

constexpr uint64_t SUP_SEED = 20261222;
constexpr uint64_t SUP_TASKS = 3;
constexpr uint64_t SUP_RESPAWNS = 20;
constexpr uint64_t SUP_CALLS = 1000;  // per fuzzer thread
constexpr uint64_t RUN_BUDGET = 20'000'000'000ull;

TEST(Hostile, SupervisedFuzzersAreRespawnedThroughTheLoaderAndNothingLeaks)
{
	std::string sup = std::string(FUZZ_WORK_DIR) + "/fuzzsup-test." + std::to_string(getpid());
	ASSERT_TRUE(hostile::write_fuzzsup(sup, SUP_SEED, SUP_TASKS, SUP_RESPAWNS, SUP_CALLS))
	    << FUZZSUP << ": not built, or without its parameter record";
	std::vector<Init> inits = hostile::supervised_world(sup);
	Boot b(inits);
	ASSERT_TRUE(b.ready()) << "not built: " << b.missing();
	ASSERT_TRUE(b.wait_for(" respawned, ", RUN_BUDGET)) << b.out();
	EXPECT_FALSE(b.panicked()) << b.out();
	std::string out = b.out();
	std::smatch m;
	ASSERT_TRUE(std::regex_search(out, m,
	    std::regex("fuzzsup [0-9]+: done, ([0-9]+) started, ([0-9]+) respawned, ([0-9]+) "
	               "without a status, ([0-9]+) ended, ([0-9]+) failed")))
	    << out;
	std::cout << m[0] << "\n";
	EXPECT_EQ(std::stoull(m[1]), SUP_TASKS) << out;
	EXPECT_EQ(std::stoull(m[2]), SUP_RESPAWNS) << out;
	EXPECT_EQ(std::stoull(m[5]), 0u) << out;
	// Each fuzzer that ended was seen to end, with or without a status (a fuzzer may hang up
	// its phone to the naming service before it reports).
	EXPECT_EQ(std::stoull(m[3]) + std::stoull(m[4]), SUP_TASKS + SUP_RESPAWNS) << out;
	// The respawned fuzzers came from the RAM disk with their seeds and their peers' ids.
	EXPECT_NE(out.find("calls each"), std::string::npos) << out;
	// The fuzzers found each other at the naming service and shared with each other while
	// they were killed and respawned: every kind of peer call was accepted and refused.
	hostile::Shares shared = hostile::shares(out);
	std::cout << hostile::describe(shared) << "\n";
	EXPECT_EQ(hostile::share_gaps(shared), "") << out;
	EXPECT_GE(shared.tasks, 2u) << out;
	EXPECT_NE(b.cmd("version").find("QUENTAR"), std::string::npos) << out;

	// The services stay; they go from the console, and with them whatever else is left.
	EXPECT_TRUE(hostile::kill_user_tasks(b)) << b.cmd("tasks");
	EXPECT_FALSE(b.panicked()) << b.out();
	// The last address spaces go with a kernel thread that comes by every 5 s.
	b.run(100'000'000);
	hostile::Counts after = b.counts();
	ASSERT_TRUE(hostile::without_ram_disk(after)) << "the boot with the RAM disk alone failed";
	EXPECT_EQ(hostile::leaks(after, inits), "") << b.out();
}

}  // namespace
