// Futexes, statistics and the device-driver calls from user space: test programs run as init
// tasks make the real system calls; tasks that die holding futexes, areas and capabilities leave
// the kernel's memory as it was.
#include <gtest/gtest.h>

#include <filesystem>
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

// Runs the programs until each has printed its summary; all checks must pass.
void expect_passed(Boot &b, const std::vector<std::string> &programs)
{
	for (const std::string &p : programs) {
		ASSERT_TRUE(b.wait_for("utest " + p + ": ")) << p << "\n" << b.out();
		// The kernel may be stopped halfway through the line: wait for its end too.
		size_t at = b.out().find("utest " + p + ": ");
		for (int slice = 0; slice < 100 && b.out().find('\n', at) == std::string::npos;
		     slice++)
			b.run(1'000'000);
		EXPECT_NE(b.out().find("utest " + p + ": all "), std::string::npos) << b.out();
	}
	EXPECT_EQ(b.out().find("FAIL "), std::string::npos) << b.out();
}

TEST(Futex, SleepsWakeUpsBadAddressesAndTheRuntimeLocks)
{
	std::vector<Init> inits = {{"futex", utest("futex")}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	expect_passed(b, {"futex"});
	expect_nothing_leaked(b, inits);
}

TEST(Futex, ATaskReferencesAtMost4096Futexes)
{
	std::vector<Init> inits = {{"futex_limit", utest("futex_limit")}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	expect_passed(b, {"futex_limit"});
	// Its 4096 futexes and their frame references all go with it.
	expect_nothing_leaked(b, inits);
}

TEST(Futex, TwoTasksMeetAtOneFutexThroughSharedFrames)
{
	std::vector<Init> programs = {{"share0", utest("share0")}, {"share1", utest("share1")}};
	std::vector<Init> rd = {{"rd", std::string(OUT_DIR) + "/rd.img"}};
	std::vector<Init> inits = programs;
	inits.insert(inits.end(), rd.begin(), rd.end());
	Boot b(inits);
	REQUIRE_BOOT(b);
	expect_passed(b, {"share0", "share1"});
	expect_nothing_leaked(b, programs, rd);
}

TEST(Futex, AKilledTaskWithThreadsAsleepOnFutexesEndsAndGivesEverythingBack)
{
	std::vector<Init> inits = {{"futex_victim", utest("futex_victim")},
	    {"futex_killer", utest("futex_killer")}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	ASSERT_TRUE(b.wait_for("futex_victim: task 2 asleep\n")) << b.out();
	expect_passed(b, {"futex_killer"});
	b.run(100'000'000);
	EXPECT_EQ(b.out().find("back in user space"), std::string::npos) << b.out();
	expect_nothing_leaked(b, inits);
}

TEST(Stats, RecordsMatchWhatTheProgramKnowsOfItself)
{
	std::vector<Init> inits = {{"stats", utest("stats")}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	expect_passed(b, {"stats"});
	expect_nothing_leaked(b, inits);
}

TEST(Ddi, CapabilityAndMappingAnswersForEachSetOfCapabilities)
{
	std::vector<Init> inits;
	std::vector<std::string> programs;
	for (int caps : {15, 14, 13, 11, 9, 2, 1, 0}) {
		inits.push_back(
		    {"ddi" + std::to_string(caps), utest("ddi-" + std::to_string(caps))});
		char name[8];
		std::snprintf(name, sizeof(name), "ddi-%02d", caps);
		programs.push_back(name);
	}
	Boot b(inits);
	REQUIRE_BOOT(b);
	expect_passed(b, programs);
	expect_nothing_leaked(b, inits);
}

TEST(Ddi, AnUnprivilegedMappingOfTheUptimePageIsReadOnly)
{
	std::vector<Init> inits = {{"rowrite", utest("ddi-rowrite")}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	ASSERT_TRUE(b.wait_for("Kill message: ")) << b.out();
	std::string out = b.out();
	EXPECT_NE(out.find("rowrite: mapped 0, reads the clock\n"), std::string::npos) << out;
	EXPECT_TRUE(std::regex_search(out,
	    std::regex("Task init:rowrite \\(2\\) killed due to an exception at program counter "
	               "0x[0-9a-f]+\\.\nKill message: fast_data_access_protection, "
	               "page=0x0000000060000000")))
	    << out;
	EXPECT_EQ(out.find("survived"), std::string::npos) << out;
	expect_nothing_leaked(b, inits);
}

TEST(Ddi, APrivilegedTaskWritesThroughTheConsoleOutputRing)
{
	std::vector<Init> inits = {{"ring", utest("ring")}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	expect_passed(b, {"ring"});
	EXPECT_NE(b.out().find("ring: this line went through the output ring\n"), std::string::npos)
	    << b.out();
	expect_nothing_leaked(b, inits);
}

}  // namespace
