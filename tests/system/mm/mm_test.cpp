// Physical memory on the machine: the memory self-tests and listings at several RAM sizes.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "run_kernel.h"

namespace {

using systest::KernelRun;
using systest::run_kernel;

// The self-tests run to the end of the boot and halt; the heap tests take billions of
// instructions on the largest RAM.
constexpr uint64_t BUDGET = 20'000'000'000ull;

class MemoryOnTheMachine : public ::testing::TestWithParam<unsigned>
{
};

TEST_P(MemoryOnTheMachine, SelfTestsPassAndListingsMatchTheRam)
{
	const unsigned mib = GetParam();
	KernelRun r =
	    run_kernel(KERNEL_MM_TEST_ELF, {.budget = BUDGET, .mem_size = uint64_t{mib} << 20});
	ASSERT_EQ(r.status, 0) << r.machine << r.output;

	EXPECT_NE(r.output.find("Detected 1 CPU(s), " + std::to_string(mib) + " MiB free memory\n"),
	    std::string::npos)
	    << r.output;
	for (const char *t : {"falloc1", "falloc2", "slab1", "slab2"})
		EXPECT_NE(r.output.find(std::string(t) + ": ok\n"), std::string::npos) << t << "\n"
		                                                                       << r.output;

	// The tests leave the free frame count where they found it.
	std::smatch m;
	ASSERT_TRUE(std::regex_search(r.output, m,
	    std::regex("free frames: ([0-9]+)\n(.*\n)*free frames: ([0-9]+)\n")))
	    << r.output;
	EXPECT_EQ(m[1], m[3]);
	const unsigned long free_frames = std::stoul(m[1]);

	// One zone over the whole of RAM at its real base; the kernel image, the boot stack, the
	// zone's configuration data and the first frame are neither free nor busy.
	const unsigned long frames = mib * 128ul;
	ASSERT_TRUE(std::regex_search(r.output, m,
	    std::regex(
	        "\\[nr\\] \\[base address    \\] \\[frames    \\] \\[flags \\] \\[free frames \\] "
	        "\\[busy frames \\]\n0    0x0*10000000 +([0-9]+) A         +([0-9]+) +([0-9]+)\n")))
	    << r.output;
	EXPECT_EQ(std::stoul(m[1]), frames);
	const unsigned long listed_free = std::stoul(m[2]);
	const unsigned long busy = std::stoul(m[3]);
	EXPECT_EQ(listed_free, free_frames);
	EXPECT_LT(listed_free + busy, frames);
	// Configuration data: 40 bytes a frame; the image is at most a few MiB.
	EXPECT_GT(listed_free + busy, frames - frames * 40 / 8192 - 2 - 512);

	EXPECT_NE(r.output.find("Zone number:       0\nZone base address: "), std::string::npos)
	    << r.output;
	EXPECT_NE(r.output.find("Zone size:         " + std::to_string(frames) + " frames (" +
	              std::to_string(mib * 1024) + " KiB)\nZone flags:        A  \n"),
	    std::string::npos)
	    << r.output;

	// Every cache is listed, the test caches are gone.
	EXPECT_NE(
	    r.output.find(
	        "[slab name       ] [size  ] [pages ] [obj/pg] [slabs ] [cached] [alloc ] [ctl]\n"
	        "slab_magazine "),
	    std::string::npos)
	    << r.output;
	EXPECT_TRUE(std::regex_search(r.output,
	    std::regex("\nmalloc-4M +4194304 +512 +1 +[0-9]+ +[0-9]+ +[0-9]+ out +\n")))
	    << r.output;
	EXPECT_EQ(r.output.find("test_cache"), std::string::npos) << r.output;
}

// A thread that finds no memory sleeps until another thread frees some, for frames and for the
// heap, with the reports of both.
TEST(MemoryWait, ThreadSleepsUntilFramesAreFreed)
{
	KernelRun r = run_kernel(KERNEL_MM_WAIT_ELF, {.budget = BUDGET, .mem_size = 16u << 20});
	ASSERT_EQ(r.status, 0) << r.machine << r.output;
	const std::string round = "waiter: took [0-9]+ frames\n"
	                          "Thread ([0-9]+) waiting for 1 frames, 0 available\\.\n"
	                          "freer: giving back 8 frames\n"
	                          "Thread \\1 woken up\\.\n";
	EXPECT_TRUE(std::regex_search(r.output,
	    std::regex(round + "waiter: got a frame: yes\n" + round +
	        "waiter: got a heap block: yes\nmemwait: done\n")))
	    << r.output;
}

INSTANTIATE_TEST_SUITE_P(Ram, MemoryOnTheMachine, ::testing::Values(16u, 64u, 256u),
    [](const ::testing::TestParamInfo<unsigned> &p) { return std::to_string(p.param) + "MiB"; });

}  // namespace
