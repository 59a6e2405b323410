// IPC on the machine, from the kernel console: each IPC self-test passes with no failure line,
// the listing of a task shows its phones and calls as the console prints them, and running
// every IPC test leaves the call and answer-box caches with what they had before.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "run_kernel.h"

namespace {

constexpr uint64_t BOOT_BUDGET = 200'000'000;
constexpr uint64_t COMMAND_BUDGET = 2'000'000'000;
const std::string PROMPT = "kconsole> ";

// The kernel console of kernel.elf; each command's answer is what came between the echoed
// line and the next prompt.
class Console {
 public:
	Console()
	{
		m_ = systest::boot_kernel(KERNEL_ELF, {.budget = 40'000'000'000ull});
		if (!m_)
			return;
		ready_ = m_->run_until_output("(press any key to activate)\n", BOOT_BUDGET);
		if (ready_) {
			m_->feed_input("\r");
			ready_ = m_->run_until_output(PROMPT, BOOT_BUDGET);
		}
		m_->take_new_output();
	}

	bool ready() const { return ready_; }

	std::string cmd(const std::string &line)
	{
		m_->feed_input(line + "\r");
		bool prompt = m_->run_until_output(PROMPT, COMMAND_BUDGET);
		std::string out = systest::strip_cr(m_->take_new_output());
		if (!prompt)
			return "<no prompt>" + out;
		size_t eol = out.find('\n');
		size_t end = out.rfind(PROMPT);
		if (eol == std::string::npos || end < eol)
			return "";
		return out.substr(eol + 1, end - eol - 1);
	}

 private:
	std::unique_ptr<sun4v::Machine> m_;
	bool ready_ = false;
};

const char *const ipc_tests[] = {"ipc1", "ipc2", "ipc3", "ipc4", "ipc5", "ipc6"};

class IpcSelfTest : public ::testing::TestWithParam<const char *> {};

TEST_P(IpcSelfTest, PassesFromTheConsole)
{
	Console c;
	ASSERT_TRUE(c.ready()) << "the kernel console did not come up";
	std::string out = c.cmd(std::string("test ") + GetParam());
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
	Console c;
	ASSERT_TRUE(c.ready()) << "the kernel console did not come up";
	std::string before = c.cmd("slabs");
	for (int round = 0; round < 2; round++) {
		for (const char *t : ipc_tests) {
			std::string out = c.cmd(std::string("test ") + t);
			EXPECT_NE(out.find("\nTest passed\n"), std::string::npos) << t << "\n" << out;
		}
	}
	std::string after = c.cmd("slabs");
	for (const char *cache : {"ipc_call", "ipc_answerbox"}) {
		EXPECT_NE(in_use(before, cache), -1) << cache << "\n" << before;
		EXPECT_EQ(in_use(after, cache), in_use(before, cache))
		    << cache << "\nbefore:\n" << before << "after:\n" << after;
	}
}

TEST(Ipc, ListingShowsPhonesStatesAndEveryQueue)
{
	Console c;
	ASSERT_TRUE(c.ready()) << "the kernel console did not come up";
	// The dying server of ipc3 lists its client's phone, then its own box: one request taken,
	// three waiting (two calls and a 1024-byte data write).
	std::string out = c.cmd("test ipc3");
	const std::string P = "0x[0-9a-f]{16}";
	EXPECT_TRUE(std::regex_search(out,
	    std::regex("\\[phone id\\] \\[calls\\] \\[state\n"
	               "0                4 connected to [0-9]+ \\(ipc3-dying\\)\n"
	               "\\[call id         \\] \\[method\\] \\[arg1\\] \\[arg2\\] \\[arg3\\] \\[arg4\\] "
	               "\\[arg5\\] \\[flags\\] \\[sender\n"
	               " --- incomming calls ---\n"
	               " --- dispatched calls ---\n"
	               " --- incoming answers ---\n")))
	    << out;
	EXPECT_TRUE(std::regex_search(out,
	    std::regex(" --- incomming calls ---\n" +
	               P + " 1001     1      0      0      0      0      0       [0-9]+ \\(ipc3-client\\)\n" +
	               P + " 8        [0-9]+ 1024   0      0      0      0       [0-9]+ \\(ipc3-client\\)\n" +
	               P + " 1000     0      0      0      0      0      0       [0-9]+ \\(ipc3-client\\)\n"
	               " --- dispatched calls ---\n" +
	               P + " 1001     0      0      0      0      0      0       [0-9]+ \\(ipc3-client\\)\n"
	               " --- incoming answers ---\n")))
	    << out;
}

TEST(Ipc, CommandListsATaskAndNothingForAnUnknownOne)
{
	Console c;
	ASSERT_TRUE(c.ready()) << "the kernel console did not come up";
	EXPECT_EQ(c.cmd("ipc 1"),
	    "[phone id] [calls] [state\n"
	    "[call id         ] [method] [arg1] [arg2] [arg3] [arg4] [arg5] [flags] [sender\n"
	    " --- incomming calls ---\n"
	    " --- dispatched calls ---\n"
	    " --- incoming answers ---\n");
	EXPECT_EQ(c.cmd("ipc 4242"), "");
}

}  // namespace
