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

// A copy of the supervisor's image with its parameters; false if the image has no record.
bool write_fuzzsup(const std::string &path, uint64_t seed, uint64_t tasks, uint64_t respawns,
    uint64_t calls)
{
	return hostile::write_patched(FUZZSUP, path, std::string("FUZZSUP-PARAMS:\0", 16),
	    {seed, tasks, respawns, calls});
}

std::vector<Init> world(const std::string &sup)
{
	return {{"ns", std::string(OUT_DIR) + "/init/ns"},
	    {"loader", std::string(OUT_DIR) + "/init/loader"}, {"fuzzsup", sup},
	    {"rd", std::string(OUT_DIR) + "/rd.img"}};
}

// The ids of the tasks the console lists, but the kernel's.
std::vector<uint64_t> user_tasks(const std::string &listing)
{
	std::vector<uint64_t> ids;
	std::istringstream lines(listing);
	std::string line;
	std::regex row("^([0-9]+) +([^ ]+) .*");
	std::smatch m;
	while (std::getline(lines, line)) {
		if (std::regex_match(line, m, row) && m[2] != "kernel")
			ids.push_back(std::stoull(m[1]));
	}
	return ids;
}

// The objects a RAM disk alone adds to a boot without programs (its sysinfo items, kept for
// good), measured by a boot of its own; they are taken off after, so that only the tasks' remain.
bool without_ram_disk(hostile::Counts &after)
{
	Boot r({{"rd", std::string(OUT_DIR) + "/rd.img"}});
	if (!r.ready() || !r.wait_for("Kernel console ready", 300'000'000))
		return false;
	r.run(50'000'000);
	hostile::Counts alone = r.counts();
	const hostile::Counts &base = hostile::baseline();
	if (!alone.ok || !base.ok)
		return false;
	for (const auto &[name, objects] : alone.objects) {
		if (base.objects.count(name) && after.objects.count(name))
			after.objects[name] -= objects - base.objects.at(name);
	}
	return true;
}

TEST(Hostile, SupervisedFuzzersAreRespawnedThroughTheLoaderAndNothingLeaks)
{
	std::string sup = std::string(FUZZ_WORK_DIR) + "/fuzzsup-test." + std::to_string(getpid());
	ASSERT_TRUE(write_fuzzsup(sup, SUP_SEED, SUP_TASKS, SUP_RESPAWNS, SUP_CALLS))
	    << FUZZSUP << ": not built, or without its parameter record";
	std::vector<Init> inits = world(sup);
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
	EXPECT_NE(b.cmd("version").find("QUENTAR"), std::string::npos) << out;

	// The services stay; they go from the console, and with them whatever else is left.
	for (int round = 0; round < 20; round++) {
		std::vector<uint64_t> ids = user_tasks(b.cmd("tasks"));
		if (ids.empty())
			break;
		for (uint64_t id : ids)
			b.cmd("kill " + std::to_string(id));
		b.run(50'000'000);
	}
	std::string left = b.cmd("tasks");
	EXPECT_TRUE(user_tasks(left).empty()) << left;
	EXPECT_FALSE(b.panicked()) << b.out();
	// The last address spaces go with a kernel thread that comes by every 5 s.
	b.run(100'000'000);
	hostile::Counts after = b.counts();
	ASSERT_TRUE(without_ram_disk(after)) << "the boot with the RAM disk alone failed";
	EXPECT_EQ(hostile::leaks(after, inits), "") << b.out();
}

}  // namespace
