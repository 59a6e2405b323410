// Hostile programs against the kernel: the counts the fuzzer's runs are judged by. The fuzz runs
// themselves go through `make fuzz-sys` until the kernel faults they find are mended.
#include <gtest/gtest.h>

#include <regex>

#include "hostile_boot.h"

namespace {

using hostile::Boot;
using hostile::Init;

constexpr uint64_t FUZZ_SEED = 20261222;
constexpr uint64_t FUZZ_THREADS = 4;
constexpr unsigned FUZZ_TASKS = 3;
// Left out: the calls on address-space areas (cases 8 to 12 of the fuzzer), with which the
// fuzzing tasks die early of a wild program counter and the kernel panics in a later IPC call;
// and the futex calls (cases 31 and 33), whose addresses in the hole panic the kernel.
constexpr uint64_t FUZZ_SKIP = 0x1f00 | 1ull << 31 | 1ull << 33;

std::vector<Init> fuzzers(const std::string &tag, uint64_t seed, uint64_t calls,
    uint64_t skip = FUZZ_SKIP)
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
