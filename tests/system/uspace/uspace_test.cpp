// User space on the machine: test programs run as init tasks make the real system calls, fault
// in every way a program can, and die; the kernel reports each and lives on, and a dead task's
// memory all comes back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kernel_session.h"

namespace {

using namespace systest;

std::string utest(const std::string &name)
{
	return std::string(UTEST_DIR) + "/utest-" + name;
}

size_t count_of(const std::string &s, const std::string &what)
{
	size_t n = 0;
	for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
		n++;
	return n;
}

TEST(Uspace, SystemCallsAnswerAsSpecifiedAndBadPointersAreRefused)
{
	std::vector<Init> inits = {{"syscalls", utest("syscalls")}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	ASSERT_TRUE(b.wait_for("utest syscalls: ")) << b.out();
	std::string out = b.out();
	EXPECT_NE(out.find("utest syscalls: all "), std::string::npos) << out;
	EXPECT_EQ(out.find("FAIL "), std::string::npos) << out;
	// What the calls printed: the log texts up to the limit, nothing past it, and the loader's
	// message.
	EXPECT_NE(out.find("syscalls: sys_klog writes this line\n"), std::string::npos);
	EXPECT_NE(out.find("syscalls: klog of 8192 bytes\n"), std::string::npos);
	EXPECT_EQ(out.find("klog of 8193"), std::string::npos);
	EXPECT_EQ(count_of(out, "Cannot spawn loader as none was registered\n"), 1u) << out;
	expect_nothing_leaked(b, inits);
}

TEST(Uspace, ThreadsOfOneTaskRunExitAndKeepTheirIdentifiers)
{
	std::vector<Init> inits = {{"threads", utest("threads")}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	ASSERT_TRUE(b.wait_for("utest threads: ")) << b.out();
	EXPECT_NE(b.out().find("utest threads: all "), std::string::npos) << b.out();
	EXPECT_EQ(b.out().find("FAIL "), std::string::npos) << b.out();
	expect_nothing_leaked(b, inits);
}

TEST(Uspace, FloatingPointRegistersSurviveTheZeroFillOfFirstTouches)
{
	std::vector<Init> inits = {{"fpkeep", utest("fpkeep")}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	ASSERT_TRUE(b.wait_for("utest fpkeep: ")) << b.out();
	EXPECT_NE(b.out().find("utest fpkeep: all "), std::string::npos) << b.out();
	EXPECT_EQ(b.out().find("FAIL "), std::string::npos) << b.out();
	expect_nothing_leaked(b, inits);
}

// The killer kills the victim program, the init task before it; the victim never gets to say
// that it is still alive.
void expect_victim_killed(const std::string &victim)
{
	std::vector<Init> inits = {{"victim", utest(victim)}, {"killer", utest("killer")}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	ASSERT_TRUE(b.wait_for("utest killer: ")) << b.out();
	EXPECT_NE(b.out().find("victim: task 2 waiting\n"), std::string::npos) << b.out();
	EXPECT_NE(b.out().find("utest killer: all "), std::string::npos) << b.out();
	b.run(200'000'000);
	EXPECT_EQ(b.out().find("victim: still alive"), std::string::npos) << b.out();
	expect_nothing_leaked(b, inits);
}

TEST(Uspace, AKilledTaskEndsAndItsIdentifierIsGone)
{
	expect_victim_killed("victim");
}

// A task that makes only the cheapest system calls, back to back, is still preempted, so the
// killer gets to run, and the kill still ends it.
TEST(Uspace, ATaskSpinningInSystemCallsIsPreemptedAndKilled)
{
	expect_victim_killed("victim-syscalls");
}

TEST(Uspace, ATaskEndsWhileAnotherOfItsThreadsSleepsInTheKernel)
{
	std::vector<Init> inits = {{"sleeper", utest("sleeper")}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	ASSERT_TRUE(b.wait_for("sleeper: ending the task while a thread sleeps\n")) << b.out();
	// The sleep is not interruptible: the thread wakes after 2 s and leaves without returning.
	b.run(200'000'000);
	EXPECT_EQ(b.out().find("back in user space"), std::string::npos) << b.out();
	expect_nothing_leaked(b, inits);
}

// Every user exception: the report with the faulting program counter and the kill message.
struct Fault {
	const char *name;
	std::string message;  // a regular expression
};

const Fault kFaults[] = {
    {"illegal", "illegal_instruction\\."},
    {"privileged", "privileged_opcode\\."},
    {"misaligned", "mem_address_not_aligned\\."},
    {"divzero", "division_by_zero\\."},
    {"noarea", "fast_data_access_mmu_miss, page=0x0000000030000000 \\(asid=[0-9]+\\)\\."},
    {"readonly", "fast_data_access_protection, page=0x0000000000010000 \\(asid=[0-9]+\\)\\."},
    {"fpu", "fp_exception_ieee_754\\."},
    {"privaction", "privileged_action\\."},
    {"noexec", "fast_instruction_access_mmu_miss, address=0x[0-9a-f]{16}\\."},
};

TEST(Uspace, EveryUserExceptionKillsOnlyItsTaskWithTheReport)
{
	std::vector<Init> inits;
	for (const Fault &f : kFaults)
		inits.push_back({f.name, utest(std::string("fault-") + f.name)});
	inits.push_back({"survivor", utest("victim")});
	Boot b(inits);
	REQUIRE_BOOT(b);
	ASSERT_TRUE(b.wait_for("victim: still alive\n")) << b.out();
	std::string out = b.out();
	unsigned long id = 2;
	for (const Fault &f : kFaults) {
		std::smatch m;
		std::string announce =
		    std::string("fault ") + f.name + ": faulting at (0x[0-9a-f]+)\n";
		ASSERT_TRUE(std::regex_search(out, m, std::regex(announce))) << f.name << "\n"
		                                                             << out;
		char pc[32];
		std::snprintf(pc, sizeof(pc), "0x%016lx", std::stoul(m[1].str(), nullptr, 16));
		std::string report = std::string("fault ") + f.name +
		    ": faulting at 0x[0-9a-f]+\nTask init:" + f.name + " \\(" + std::to_string(id) +
		    "\\) killed due to an exception at program counter " + pc +
		    "\\.\nKill message: " + f.message + "\n";
		EXPECT_TRUE(std::regex_search(out, std::regex(report))) << f.name << ": no report\n"
		                                                        << report << "\nin\n"
		                                                        << out;
		id++;
	}
	EXPECT_EQ(out.find("fault: survived"), std::string::npos) << out;
	expect_nothing_leaked(b, inits);
}

TEST(Uspace, SystemCallNumber45KillsTheTask)
{
	std::vector<Init> inits = {{"syscall45", utest("fault-syscall")},
	    {"survivor", utest("victim")}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	ASSERT_TRUE(b.wait_for("victim: still alive\n")) << b.out();
	// The message has no line end of its own.
	EXPECT_NE(b.out().find("fault syscall: calling 45\nTask 2: Unknown syscall 0x2d"),
	    std::string::npos)
	    << b.out();
	EXPECT_EQ(b.out().find("fault: survived"), std::string::npos) << b.out();
	expect_nothing_leaked(b, inits);
}

TEST(Uspace, InitTaskNamesAreCutOrFilledIn)
{
	// The kill report shows the task's name: "init:" and the image's name, cut to 19 bytes, or
	// "<unknown>" for an image with no name.
	std::vector<Init> inits = {{"", utest("fault-illegal")},
	    {"abcdefghijklmnopqrstuvwxyz01234", utest("fault-illegal")}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	ASSERT_TRUE(b.wait_for("Task init:abcdefghijklmn (3) killed")) << b.out();
	EXPECT_NE(b.out().find("Task init:<unknown> (2) killed"), std::string::npos) << b.out();
	expect_nothing_leaked(b, inits);
}

TEST(Uspace, RamDiskIsPublishedBeforeAnyProgramStarts)
{
	// The RAM disk comes after the program in boot order, and the program still finds it.
	std::vector<Init> inits = {{"init", std::string(OUT_DIR) + "/init/init"},
	    {"rd", std::string(OUT_DIR) + "/rd.img"}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	ASSERT_TRUE(b.wait_for("init: done.\n")) << b.out();
	// The disk is the image less its 8 KiB header.
	std::ifstream image(std::string(OUT_DIR) + "/rd.img", std::ios::binary | std::ios::ate);
	ASSERT_TRUE(image) << "no rd.img";
	std::string expected = "init: RAM disk: " +
	    std::to_string((static_cast<uint64_t>(image.tellg()) - 8192) >> 10) + " KiB\n";
	EXPECT_NE(b.out().find(expected), std::string::npos) << b.out();
}

TEST(Uspace, ImagesThatAreNeitherProgramNorRamDiskAreReportedAndSkipped)
{
	// Named per process: several build trees may run their tests at once.
	std::string text =
	    ::testing::TempDir() + "uspace_not_an_image." + std::to_string(getpid()) + ".txt";
	{
		std::ofstream f(text);
		f << "neither an ELF program nor a RAM disk\n";
	}
	std::string rd = std::string(OUT_DIR) + "/rd.img";
	std::vector<Init> inits = {{"text", text}, {"rd", rd}, {"rd2", rd},
	    {"init", std::string(OUT_DIR) + "/init/init"}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	ASSERT_TRUE(b.wait_for("init: done.\n")) << b.out();
	std::string out = b.out();
	EXPECT_NE(out.find("Init binary 0 not used (error 1)\n"), std::string::npos) << out;
	// One RAM disk only: the second is refused and the first stays.
	EXPECT_NE(out.find("Init binary 2 not used (error 2)\n"), std::string::npos) << out;
	EXPECT_EQ(out.find("Init binary 1 not used"), std::string::npos) << out;
	std::ifstream image(rd, std::ios::binary | std::ios::ate);
	ASSERT_TRUE(image) << "no rd.img";
	EXPECT_NE(out.find("init: RAM disk: " +
	              std::to_string((static_cast<uint64_t>(image.tellg()) - 8192) >> 10) +
	              " KiB\n"),
	    std::string::npos)
	    << out;
}

TEST(Uspace, MisalignedImageIsReportedAndLaterImagesStillLoad)
{
	// Real address 0x11000100: in RAM, not on a frame boundary.
	std::vector<Init> inits = {{"odd", utest("fault-illegal"), 0x11000100},
	    {"init", std::string(OUT_DIR) + "/init/init"}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	ASSERT_TRUE(b.wait_for("init: done.\n")) << b.out();
	EXPECT_NE(b.out().find("init[0].addr is not frame aligned\n"), std::string::npos)
	    << b.out();
	EXPECT_EQ(b.out().find("Task init:odd"), std::string::npos) << b.out();
}

TEST(Uspace, LoaderImageIsKeptAndEverySpawnLoadsItAnew)
{
	// The first image with an interpreter becomes the loader and starts no task; a second one
	// is refused (and is no RAM disk either). The spawner, task 2, spawns the loader twice.
	std::vector<Init> inits = {{"loader", utest("loader")}, {"loader2", utest("loader")},
	    {"spawner", utest("spawner")}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	ASSERT_TRUE(b.wait_for("utest spawner: ")) << b.out();
	std::string out = b.out();
	EXPECT_NE(out.find("utest spawner: all "), std::string::npos) << out;
	EXPECT_NE(out.find("Init binary 1 not used (error 1)\n"), std::string::npos) << out;
	EXPECT_EQ(out.find("Init binary 0 not used"), std::string::npos) << out;
	EXPECT_NE(out.find("loader: running as task 3\n"), std::string::npos) << out;
	EXPECT_NE(out.find("loader: running as task 4\n"), std::string::npos) << out;
	EXPECT_EQ(count_of(out, "loader: running"), 2u) << out;
	expect_nothing_leaked(b, inits);
}

TEST(Uspace, DefaultInitProgramGreetsAndTheKernelConsoleFollows)
{
	// The first init program, booted by hand as the README shows (`make run` boots the shell's
	// world instead, which tests/system/userworld checks).
	std::vector<Init> inits = {{"init", std::string(OUT_DIR) + "/init/init"}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	ASSERT_TRUE(b.wait_for("init: done.\n")) << b.out();
	std::string out = b.out();
	EXPECT_NE(out.find("Hello from init, the first user program.\n"), std::string::npos) << out;
	EXPECT_NE(out.find("init: platform: sun4v\n"), std::string::npos) << out;
	EXPECT_NE(out.find("init: task id: 2\n"), std::string::npos) << out;
	// The free memory is most of the 256 MiB the machine has, never the unavailable part.
	std::smatch mem;
	ASSERT_TRUE(std::regex_search(out, mem,
	    std::regex("init: memory: 256 MiB total, ([0-9]+) MiB free\n")))
	    << out;
	EXPECT_GT(std::stoul(mem[1]), 200u) << out;
	EXPECT_LE(std::stoul(mem[1]), 256u) << out;
	EXPECT_EQ(out.find("No init binaries found."), std::string::npos) << out;
	EXPECT_NE(b.cmd("version").find("QUENTAR kernel"), std::string::npos);
	expect_nothing_leaked(b, inits);
}

}  // namespace
