// The kernel box, kernel events and debugging from user space: test programs run as init tasks
// make the real system calls against each other.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "kernel_session.h"

namespace {

std::string udtest(const std::string &name)
{
	// The debugger users run is a program of the system, not of the tests.
	if (name == "udbg")
		return std::string(OUT_DIR) + "/rd/udbg";
	if (name == "rd")
		return std::string(OUT_DIR) + "/rd.img";
	return std::string(UDTEST_DIR) + "/udtest-" + name;
}

// One boot with the given programs as init tasks, in order; the kernel console is reached by a
// key press, and a command's answer is all it printed.
class Boot : public systest::KernelSession
{
      public:
	explicit Boot(const std::vector<std::string> &programs) : KernelSession(inits_of(programs))
	{
	}

	std::string cmd(const std::string &line) { return transcript(line); }

      private:
	static std::vector<systest::Init> inits_of(const std::vector<std::string> &programs)
	{
		std::vector<systest::Init> inits;
		for (const std::string &p : programs)
			inits.push_back({p, udtest(p)});
		return inits;
	}
};

// A kernel thread named kbox in the thread list.
bool has_kbox_thread(const std::string &threads)
{
	return std::regex_search(threads, std::regex("\n[0-9]+ +kbox "));
}

size_t count_of(const std::string &s, const std::string &what)
{
	size_t n = 0;
	for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
		n++;
	return n;
}

void expect_passed(Boot &b, const std::string &program)
{
	ASSERT_TRUE(b.wait_for("utest " + program + ": ")) << b.out();
	EXPECT_NE(b.out().find("utest " + program + ": all "), std::string::npos) << b.out();
	EXPECT_EQ(b.out().find("FAIL "), std::string::npos) << b.out();
}

TEST(Events, OneSubscriberPerEventNumberedNotificationsAndTheNextSubscriberAfterItsDeath)
{
	Boot b({"events-a", "events-b"});
	REQUIRE_BOOT(b);
	expect_passed(b, "events-a");
	expect_passed(b, "events-b");
	EXPECT_NE(b.out().find("events-a: notification 3\n"), std::string::npos) << b.out();
	EXPECT_NE(b.out().find("events-b: subscribed\n"), std::string::npos) << b.out();
}

TEST(Events, TheKernelConsoleGivingTheConsoleBackIsNotified)
{
	Boot b({"kcon-watch"});
	REQUIRE_BOOT(b);
	ASSERT_TRUE(b.wait_for("kcon-watch: subscribed\n")) << b.out();
	ASSERT_TRUE(b.type("continue"));
	ASSERT_TRUE(b.wait_for("The kernel will now relinquish the console.\n")) << b.out();
	// While user space owns the console the kernel shows nothing: the program takes it back for
	// the kernel before it reports.
	expect_passed(b, "kcon-watch");
	EXPECT_NE(b.out().find("The kernel will now relinquish the console."), std::string::npos)
	    << b.out();
}

TEST(Kbox, ConnectionsShareOneThreadThatEndsWithTheLastPhoneAndTheTargetsDeathSlamsThem)
{
	Boot b({"target", "kbox"});
	REQUIRE_BOOT(b);
	ASSERT_TRUE(b.wait_for("kbox: one phone left\n")) << b.out();
	std::string threads = b.cmd("threads");
	EXPECT_TRUE(has_kbox_thread(threads)) << threads;
	ASSERT_TRUE(b.wait_for("kbox: no phone left\n")) << b.out();
	// The thread's last pass takes a moment after the hang-up is answered.
	b.cmd("uptime");
	threads = b.cmd("threads");
	EXPECT_FALSE(has_kbox_thread(threads)) << threads;
	expect_passed(b, "kbox");
	EXPECT_EQ(b.out().find("target: done"), std::string::npos) << b.out();
}

TEST(Udebug, EveryMethodInOrderAndOutOfOrderAndTheTargetRunsOnAfterTheSession)
{
	Boot b({"debugger", "dtarget"});
	REQUIRE_BOOT(b);
	expect_passed(b, "debugger");
	ASSERT_TRUE(b.wait_for("dtarget: done\n")) << b.out();
	EXPECT_NE(b.out().find("dtarget: task 3 ready (0 0)\n"), std::string::npos) << b.out();
}

TEST(Udebug, ADebuggerThatLeavesInMidSessionLetsTheTargetRunOn)
{
	Boot b({"dbg-quits", "dtarget"});
	REQUIRE_BOOT(b);
	expect_passed(b, "dbg-quits");
	EXPECT_TRUE(b.wait_for("dtarget: done\n")) << b.out();
}

TEST(Udebug, ATargetKilledInMidSessionAnswersThePendingGoAndIsGone)
{
	Boot b({"dbg-kills", "dtarget"});
	REQUIRE_BOOT(b);
	expect_passed(b, "dbg-kills");
	EXPECT_EQ(b.out().find("dtarget: done"), std::string::npos) << b.out();
}

TEST(Udebug, AFaultIsParkedForTheWatcherThenResumedToItsDeathOrEndedByAKill)
{
	Boot b({"watcher", "faulter-a", "faulter-b"});
	REQUIRE_BOOT(b);
	expect_passed(b, "watcher");
	std::string out = b.out();
	EXPECT_EQ(out.find("faulter: survived"), std::string::npos) << out;
	// Each fault is reported before its park; the first task dies once the session ended.
	size_t end = out.find("watcher: ending the session\n");
	size_t kill = out.find("watcher: killing the parked task\n");
	ASSERT_NE(end, std::string::npos) << out;
	ASSERT_NE(kill, std::string::npos) << out;
	EXPECT_LT(out.find("Task init:faulter-a (3) killed due to an exception"), end) << out;
	EXPECT_LT(out.find("Task init:faulter-b (4) killed due to an exception"), kill) << out;
}

TEST(Udebug, AThreadCreatedInTheSessionIsReportedTakesPartAndReportsItsEnd)
{
	Boot b({"dbg-threads", "spawner"});
	REQUIRE_BOOT(b);
	expect_passed(b, "dbg-threads");
	EXPECT_TRUE(b.wait_for("spawner: done (0)\n")) << b.out();
}

TEST(Udbg, AttachesStopsListsThreadsWithTheirPcsDumpsMemoryAndResumes)
{
	Boot b({"dtarget", "udbg"});
	REQUIRE_BOOT(b);
	ASSERT_TRUE(b.wait_for("udbg: task 2 resumed\n")) << b.out();
	std::string out = b.out();
	EXPECT_NE(out.find("udbg: task 2 (init:dtarget) stopped\n"), std::string::npos) << out;
	// No RAM disk in this boot: nothing to symbolise with.
	EXPECT_NE(out.find("udbg: no symbols: there is no RAM disk\n"), std::string::npos) << out;
	EXPECT_NE(out.find("threads: 2\n"), std::string::npos) << out;
	// Both threads sleep in a system call of the runtime, in the program's text.
	EXPECT_EQ(count_of(out, "  pc 0x1"), 2u) << out;
	// The text area starts with the program's ELF header.
	EXPECT_NE(out.find("  0000000000010000: 7f 45 4c 46"), std::string::npos) << out;
	EXPECT_TRUE(b.wait_for("dtarget: done\n")) << out;
}

TEST(Udbg, ATaskNamedAfterAProgramOfTheRamDiskButWithOtherTextGetsNoSymbols)
{
	Boot b({"impostor", "udbg", "rd"});
	REQUIRE_BOOT(b);
	ASSERT_TRUE(b.wait_for("udbg: task 2 resumed\n")) << b.out();
	std::string out = b.out();
	EXPECT_NE(out.find("udbg: task 2 (load) stopped\n"
	                   "udbg: no symbols: the task's text is not the RAM disk's load\n"
	                   "threads: 2\n"),
	    std::string::npos)
	    << out;
	EXPECT_EQ(out.find(" <"), std::string::npos) << out;
	EXPECT_TRUE(b.wait_for("dtarget: done\n")) << out;
}

TEST(Irq, RegistrationsTheirRefusalsAndProgramLimitsAndADeadDriversRegistrationGoes)
{
	Boot b({"irq-a", "irq-b"});
	REQUIRE_BOOT(b);
	expect_passed(b, "irq-a");
	expect_passed(b, "irq-b");
}

// The countdown device's interrupt number, as the machine numbers it (devhandle 1, devino 16).
constexpr const char *COUNTDOWN_INR = "80";

TEST(Irq, ADriverReceivesTheCountdownsInterruptsWithItsClaimProgramsValues)
{
	Boot b({"irq-drv"});
	REQUIRE_BOOT(b);
	expect_passed(b, "irq-drv");
	EXPECT_NE(b.out().find("irq-drv: 8 interrupts received\n"), std::string::npos) << b.out();
	EXPECT_EQ(b.out().find("Spurious"), std::string::npos) << b.out();
	systest::expect_nothing_leaked(b, {{"irq-drv", udtest("irq-drv")}});
}

TEST(Irq, ADriverDyingWithTheDeviceArmedLeavesItsInterruptToTheNextDriver)
{
	Boot b({"irq-die", "irq-next"});
	REQUIRE_BOOT(b);
	expect_passed(b, "irq-die");
	expect_passed(b, "irq-next");
	EXPECT_NE(b.out().find(std::string("Spurious interrupt ") + COUNTDOWN_INR +
	              ": held until a driver registers for it.\n"),
	    std::string::npos)
	    << b.out();
	EXPECT_NE(b.out().find("irq-next: took over\n"), std::string::npos) << b.out();
}

}  // namespace
