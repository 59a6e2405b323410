// Physical memory on the machine: the memory self-tests and listings at several RAM sizes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

struct MachineRun {
	int status = -1;
	std::string out;  // the console
	std::string err;  // the machine's own lines
};

MachineRun run_machine(const std::string &image, const std::string &args)
{
	char dir[] = "/tmp/mm_test.XXXXXX";
	EXPECT_NE(mkdtemp(dir), nullptr);
	std::string d = dir;
	std::string cmd = std::string(MACHINE) + " --max-insns 20G " + args + " " + image + " >" + d +
	    "/out 2>" + d + "/err </dev/null";
	MachineRun r;
	int rc = std::system(cmd.c_str());
	r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
	auto slurp = [](const std::string &path) {
		std::ifstream f(path);
		return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
	};
	r.out = slurp(d + "/out");
	// The hypervisor console ends lines with a carriage return after the line feed.
	std::erase(r.out, '\r');
	r.err = slurp(d + "/err");
	std::filesystem::remove_all(d);
	return r;
}

bool machine_ready()
{
	return std::filesystem::exists(MACHINE) && std::filesystem::exists(KERNEL_MM_TEST_ELF);
}

class MemoryOnTheMachine : public ::testing::TestWithParam<unsigned> {};

TEST_P(MemoryOnTheMachine, SelfTestsPassAndListingsMatchTheRam)
{
	if (!machine_ready())
		GTEST_SKIP() << "no machine or test image yet";
	const unsigned mib = GetParam();
	MachineRun r = run_machine(KERNEL_MM_TEST_ELF, "--mem " + std::to_string(mib) + "M");
	ASSERT_EQ(r.status, 0) << r.err << r.out;

	EXPECT_NE(r.out.find("Detected 1 CPU(s), " + std::to_string(mib) + " MiB free memory\n"),
	    std::string::npos)
	    << r.out;
	for (const char *t : {"falloc1", "falloc2", "slab1", "slab2"})
		EXPECT_NE(r.out.find(std::string(t) + ": ok\n"), std::string::npos) << t << "\n" << r.out;

	// The tests leave the free frame count where they found it.
	std::smatch m;
	ASSERT_TRUE(std::regex_search(r.out, m, std::regex("free frames: ([0-9]+)\n(.*\n)*free frames: ([0-9]+)\n")))
	    << r.out;
	EXPECT_EQ(m[1], m[3]);
	const unsigned long free_frames = std::stoul(m[1]);

	// One zone over the whole of RAM at its real base; the kernel image, the boot stack, the
	// zone's configuration data and the first frame are neither free nor busy.
	const unsigned long frames = mib * 128ul;
	ASSERT_TRUE(std::regex_search(r.out, m,
	    std::regex("\\[nr\\] \\[base address    \\] \\[frames    \\] \\[flags \\] \\[free frames \\] "
	               "\\[busy frames \\]\n0    0x0*10000000 +([0-9]+) A         +([0-9]+) +([0-9]+)\n")))
	    << r.out;
	EXPECT_EQ(std::stoul(m[1]), frames);
	const unsigned long listed_free = std::stoul(m[2]);
	const unsigned long busy = std::stoul(m[3]);
	EXPECT_EQ(listed_free, free_frames);
	EXPECT_LT(listed_free + busy, frames);
	// Configuration data: 40 bytes a frame; the image is at most a few MiB.
	EXPECT_GT(listed_free + busy, frames - frames * 40 / 8192 - 2 - 512);

	EXPECT_NE(r.out.find("Zone number:       0\nZone base address: "), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("Zone size:         " + std::to_string(frames) + " frames (" +
	              std::to_string(mib * 1024) + " KiB)\nZone flags:        A  \n"),
	    std::string::npos)
	    << r.out;

	// Every cache is listed, the test caches are gone.
	EXPECT_NE(r.out.find("[slab name       ] [size  ] [pages ] [obj/pg] [slabs ] [cached] [alloc ] [ctl]\n"
	                     "slab_magazine "),
	    std::string::npos)
	    << r.out;
	EXPECT_TRUE(std::regex_search(r.out, std::regex("\nmalloc-4M +4194304 +512 +1 +[0-9]+ +[0-9]+ +[0-9]+ out +\n")))
	    << r.out;
	EXPECT_EQ(r.out.find("test_cache"), std::string::npos) << r.out;
}

// A thread that finds no memory sleeps until another thread frees some, for frames and for the
// heap, with the reports of both.
TEST(MemoryWait, ThreadSleepsUntilFramesAreFreed)
{
	if (!std::filesystem::exists(MACHINE) || !std::filesystem::exists(KERNEL_MM_WAIT_ELF))
		GTEST_SKIP() << "no machine or test image yet";
	MachineRun r = run_machine(KERNEL_MM_WAIT_ELF, "--mem 16M");
	ASSERT_EQ(r.status, 0) << r.err << r.out;
	const std::string round = "waiter: took [0-9]+ frames\n"
	                          "Thread ([0-9]+) waiting for 1 frames, 0 available\\.\n"
	                          "freer: giving back 8 frames\n"
	                          "Thread \\1 woken up\\.\n";
	EXPECT_TRUE(std::regex_search(r.out, std::regex(round + "waiter: got a frame: yes\n" + round +
	                                                "waiter: got a heap block: yes\nmemwait: done\n")))
	    << r.out;
}

INSTANTIATE_TEST_SUITE_P(Ram, MemoryOnTheMachine, ::testing::Values(16u, 64u, 256u),
    [](const ::testing::TestParamInfo<unsigned> &p) { return std::to_string(p.param) + "MiB"; });

}  // namespace
