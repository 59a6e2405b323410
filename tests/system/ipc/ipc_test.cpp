// IPC on the machine, from the kernel console: each IPC self-test passes with no failure line,
// the listing of a task shows its phones and calls as the console prints them, and running
// every IPC test leaves the call and answer-box caches with what they had before.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "console_session.h"

namespace {

// The longest IPC test runs about 50M instructions.
constexpr uint64_t TEST_BUDGET = 2'000'000'000;

using console_session::Session;

const char *const ipc_tests[] = {"ipc1", "ipc2", "ipc3", "ipc4", "ipc5", "ipc6", "ipc7"};

class IpcSelfTest : public ::testing::TestWithParam<const char *>
{
};

TEST_P(IpcSelfTest, PassesFromTheConsole)
{
	Session c(KERNEL_ELF);
	ASSERT_EQ(c.problem(), "");
	std::string out = c.cmd(std::string("test ") + GetParam(), TEST_BUDGET);
	EXPECT_NE(out.find("\nTest passed\n"), std::string::npos) << out;
	EXPECT_EQ(out.find("failed:"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Ipc, IpcSelfTest, ::testing::ValuesIn(ipc_tests),
    [](const ::testing::TestParamInfo<const char *> &p) { return std::string(p.param); });

// Objects of one slab cache in use (its "[alloc ]" column; those parked in magazines are
// "[cached]"); -1 without such a line.
long in_use(const std::string &slabs, const std::string &name)
{
	std::smatch m;
	std::regex line("\n" + name + " +[0-9]+ +[0-9]+ +[0-9]+ +[0-9]+ +[0-9]+ +([0-9]+) ");
	if (!std::regex_search(slabs, m, line))
		return -1;
	return std::stol(m[1]);
}

TEST(Ipc, EveryTestTwiceLeavesNoCallOrBoxBehind)
{
	Session c(KERNEL_ELF);
	ASSERT_EQ(c.problem(), "");
	std::string before = c.cmd("slabs");
	for (int round = 0; round < 2; round++) {
		for (const char *t : ipc_tests) {
			std::string out = c.cmd(std::string("test ") + t, TEST_BUDGET);
			EXPECT_NE(out.find("\nTest passed\n"), std::string::npos) << t << "\n"
			                                                          << out;
		}
	}
	std::string after = c.cmd("slabs");
	for (const char *cache : {"ipc_call", "ipc_answerbox"}) {
		EXPECT_NE(in_use(before, cache), -1) << cache << "\n" << before;
		EXPECT_EQ(in_use(after, cache), in_use(before, cache)) << cache << "\nbefore:\n"
		                                                       << before << "after:\n"
		                                                       << after;
	}
}

TEST(Ipc, ListingShowsPhonesStatesAndEveryQueue)
{
	Session c(KERNEL_ELF);
	ASSERT_EQ(c.problem(), "");
	// The dying server of ipc3 lists its client's phone, then its own box: one request taken,
	// three waiting (two calls and a 1024-byte data write).
	std::string out = c.cmd("test ipc3", TEST_BUDGET);
	const std::string P = "0x[0-9a-f]{16}";
	EXPECT_TRUE(std::regex_search(out,
	    std::regex(
	        "\\[phone id\\] \\[calls\\] \\[state\n"
	        "0                4 connected to [0-9]+ \\(ipc3-dying\\)\n"
	        "\\[call id         \\] \\[method\\] \\[arg1\\] \\[arg2\\] \\[arg3\\] \\[arg4\\] "
	        "\\[arg5\\] \\[flags\\] \\[sender\n"
	        " --- incomming calls ---\n"
	        " --- dispatched calls ---\n"
	        " --- incoming answers ---\n")))
	    << out;
	EXPECT_TRUE(std::regex_search(out,
	    std::regex(" --- incomming calls ---\n" + P +
	        " 1001     1      0      0      0      0      0       [0-9]+ \\(ipc3-client\\)\n" +
	        P +
	        " 8        [0-9]+ 1024   0      0      0      0       [0-9]+ \\(ipc3-client\\)\n" +
	        P +
	        " 1000     0      0      0      0      0      0       [0-9]+ \\(ipc3-client\\)\n"
	        " --- dispatched calls ---\n" +
	        P +
	        " 1001     0      0      0      0      0      0       [0-9]+ \\(ipc3-client\\)\n"
	        " --- incoming answers ---\n")))
	    << out;
}

TEST(Ipc, CommandListsATaskAndNothingForAnUnknownOne)
{
	Session c(KERNEL_ELF);
	ASSERT_EQ(c.problem(), "");
	EXPECT_EQ(c.cmd("ipc 1"),
	    "[phone id] [calls] [state\n"
	    "[call id         ] [method] [arg1] [arg2] [arg3] [arg4] [arg5] [flags] [sender\n"
	    " --- incomming calls ---\n"
	    " --- dispatched calls ---\n"
	    " --- incoming answers ---\n");
	EXPECT_EQ(c.cmd("ipc 4242"), "");
}

}  // namespace
