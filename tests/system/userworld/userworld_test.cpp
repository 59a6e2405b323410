// The user-space world as a person meets it: keys typed at the console reach the shell through
// the console service; programs come from the RAM disk through the loader.
#include "run_kernel.h"
#include "shell_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace systest;

namespace {

constexpr char PROMPT[] = "corvane> ";

std::string out(const std::string &name)
{
	return std::string(OUT_DIR) + "/" + name;
}

std::vector<std::string> world(const std::string &rd = out("rd.img"))
{
	return shell_world(rd);
}

using Step = ShellStep;

KernelRun session(const std::vector<Step> &steps, uint64_t budget = 600'000'000,
    const std::vector<std::string> &inits = world())
{
	return shell_session(steps, budget, inits);
}

#define EXPECT_HAS(text, what) EXPECT_NE((text).find(what), std::string::npos) << (text)

TEST(UserWorld, TheImagesMakeRunBootsLandAtTheShellPrompt)
{
	std::vector<std::string> inits;
	std::ifstream order(out("init/ORDER"));
	ASSERT_TRUE(order) << "no init/ORDER";
	for (std::string name; std::getline(order, name);)
		if (!name.empty())
			inits.push_back(name + "=" + out("init/" + name));
	EXPECT_EQ(inits, world(out("init/rd")));
	KernelRun r =
	    session({{"run hello\r", {"Hello from task 5!\n", PROMPT}}}, 600'000'000, inits);
	ASSERT_EQ(r.status, 0) << r.machine << r.output;
}

TEST(UserWorld, ThePromptAppearsAndPsListsTheServicesAndTheShell)
{
	KernelRun r = session({{"ps\r", {"init:shell", PROMPT}}});
	ASSERT_EQ(r.status, 0) << r.machine << r.output;
	EXPECT_HAS(r.output, "Corvane shell. Type help for the commands.\n");
	for (const char *task : {"init:ns", "init:console", "init:shell", "kernel"})
		EXPECT_HAS(r.output, task);
}

TEST(UserWorld, RunHelloPrintsItsGreetingAndArgumentsAndThePromptReturns)
{
	KernelRun r = session({{"run hello one two\r", {"argument 2: two\n", PROMPT}},
	    {"run hello\r", {"Hello from task 6!\n", PROMPT}}});
	ASSERT_EQ(r.status, 0) << r.machine << r.output;
	EXPECT_HAS(r.output,
	    "corvane> run hello one two\nHello from task 5!\n  argument 1: one\n"
	    "  argument 2: two\ncorvane> ");
}

TEST(UserWorld, TheCountdownDriverReceivesTheDevicesInterrupts)
{
	KernelRun r =
	    session({{"run countdown 3 20000\r", {"interrupt 3: status 0x1, expiries 3\n", PROMPT}},
	        {"run countdown 1\r", {"interrupt 1: status 0x1, expiries 4\n", PROMPT}},
	        {"run countdown x\r", {"usage: countdown [RUNS [TICKS]]\n", PROMPT}}});
	ASSERT_EQ(r.status, 0) << r.machine << r.output;
	EXPECT_HAS(r.output, "countdown: device at 0x8000000000, interrupt 80\n");
	EXPECT_HAS(r.output,
	    "interrupt 1: status 0x1, expiries 1\ninterrupt 2: status 0x1, expiries 2\n");
	EXPECT_EQ(r.output.find("Spurious"), std::string::npos) << r.output;
}

TEST(UserWorld, AFaultingProgramIsReportedAndTheShellGoesOn)
{
	KernelRun r = session({{"run fault\r", {"fault (task 5) was killed\n", PROMPT}},
	    {"run hello\r", {"Hello from task 6!\n", PROMPT}}});
	ASSERT_EQ(r.status, 0) << r.machine << r.output;
}

TEST(UserWorld, ABackgroundProgramRunsBesideTheShellUntilKilled)
{
	KernelRun r = session({{"run load &\r", {"[5] load\n", PROMPT}},
	    {"ps\r", {"     5 load", PROMPT}}, {"kill 5\r", {PROMPT}},
	    {"run hello\r", {"Hello from task 6!\n", PROMPT}}, {"ps\r", {PROMPT}}});
	ASSERT_EQ(r.status, 0) << r.machine << r.output;
	EXPECT_HAS(r.output, "[bg] load (task 5) was killed\n");
	// The last listing has no load any more.
	std::string last = r.output.substr(r.output.rfind("corvane> ps"));
	EXPECT_EQ(last.find(" load "), std::string::npos) << last;
}

TEST(UserWorld, CtrlCEndsTheForegroundProgram)
{
	KernelRun r =
	    session({{"run load\r", {}}, {"\x03", {"load (task 5) interrupted\n", PROMPT}},
	        {"run hello\r", {"Hello from task 6!\n", PROMPT}}});
	ASSERT_EQ(r.status, 0) << r.machine << r.output;
}

TEST(UserWorld, LsListsTheRamDiskAndCatPrintsAFile)
{
	KernelRun r = session({{"ls\r", {"hello.txt\n", PROMPT}}, {"run cat hello.txt\r", {PROMPT}},
	    {"run cat nope\r", {"cat: nope: no such file\n", PROMPT}}});
	ASSERT_EQ(r.status, 0) << r.machine << r.output;
	for (const char *f : {" hello\n", " cat\n", " load\n", " fault\n", " hello.txt\n"})
		EXPECT_HAS(r.output, f);
	std::ifstream text(std::string(CORVANE_SOURCE_DIR) + "/uspace/rd/hello.txt");
	std::string contents((std::istreambuf_iterator<char>(text)),
	    std::istreambuf_iterator<char>());
	ASSERT_FALSE(contents.empty());
	EXPECT_HAS(r.output, contents.substr(0, contents.find('\n')));
}

TEST(UserWorld, KconReachesTheKernelConsoleAndContinueBringsTheShellBack)
{
	KernelRun r = session({{"kcon\r", {"kconsole> "}},
	    {"continue\r", {"The kernel will now relinquish the console.\n"}}, {"\r", {PROMPT}},
	    {"uptime\r", {"up 0:00:", PROMPT}}});
	ASSERT_EQ(r.status, 0) << r.machine << r.output;
}

TEST(UserWorld, UnknownCommandsAndBadArgumentsAnswerClearly)
{
	KernelRun r =
	    session({{"frobnicate\r", {"frobnicate: unknown command (try help)\n", PROMPT}},
	        {"kill abc\r", {"usage: kill ID", PROMPT}},
	        {"kill 999\r", {"kill: 999: no such task\n", PROMPT}},
	        {"ps now\r", {"ps: takes no arguments\n", PROMPT}},
	        {"run\r", {"usage: run NAME", PROMPT}}, {"help\r", {"kcon ", PROMPT}}});
	ASSERT_EQ(r.status, 0) << r.machine << r.output;
}

TEST(UserWorld, TheLineEditorHasBackspaceCursorKeysAndHistory)
{
	// "uptxime" with the x taken out by Left, Left, Right, Left, Left, Backspace; then the
	// history gives the line back.
	KernelRun r =
	    session({{"uptxime\x1b[D\x1b[D\x1b[C\x1b[D\x1b[D\x7f\r", {"up 0:00:", PROMPT}},
	        {"\x1b[A\r", {"up 0:00:", PROMPT}},
	        // Home as ESC [ 1 ~ and Delete as ESC [ 3 ~ take the x out of "xuptime".
	        {"xuptime\x1b[1~\x1b[3~\r", {"up 0:00:", PROMPT}}});
	ASSERT_EQ(r.status, 0) << r.machine << r.output;
	EXPECT_EQ(r.output.find("unknown command"), std::string::npos) << r.output;
}

// A RAM disk with what the loader must refuse: a text, and a program cut short.
std::string hostile_rd()
{
	std::string dir = ::testing::TempDir() + "userworld_rd_" + std::to_string(getpid());
	std::string cmd = "mkdir -p " + dir + " && head -c 400 " + out("rd/hello") + " > " + dir +
	    "/truncated && head -c 5000 " + out("rd/hello") + " > " + dir +
	    "/halfway && head -c 40 " + out("rd/hello") + " > " + dir +
	    "/short && printf 'just text\\n' > " + dir + "/notelf && " + MKRD + " --output " + dir +
	    "/rd.img --tar " + out("rd/hello") + " " + dir + "/truncated " + dir + "/halfway " +
	    dir + "/short " + dir + "/notelf";
	EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
	return dir + "/rd.img";
}

TEST(UserWorld, TheLoaderRefusesWhatIsNoProgramAndLeavesNothingBehind)
{
	std::string rd = hostile_rd();
	KernelRun r =
	    session({{"run missing\r", {"run: missing: no such program in the RAM disk\n", PROMPT}},
	                {"run notelf\r", {"run: notelf: not a program", PROMPT}},
	                {"run truncated\r", {"run: truncated: not a program", PROMPT}},
	                {"run halfway\r", {"run: halfway: not a program", PROMPT}},
	                {"run short\r", {"run: short: not a program", PROMPT}}, {"ps\r", {PROMPT}},
	                {"run hello\r", {"Hello from task 10!\n", PROMPT}}},
	        600'000'000, world(rd));
	ASSERT_EQ(r.status, 0) << r.machine << r.output;
	std::string listing = r.output.substr(r.output.rfind("corvane> ps"));
	for (const char *name : {"missing", "notelf", "truncated", "halfway", "short"})
		EXPECT_EQ(listing.find(name), std::string::npos) << listing;
}

}  // namespace
