// IPC between user programs on the machine: the client init task calls the first init task
// through its phone 0 with every kind of call, good and bad user buffers, and both report all
// their checks passed; the kernel lives on.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "kernel_session.h"
#include "run_kernel.h"

namespace {

std::string utest(const std::string &name)
{
	return "ipc-" + name + "=" + std::string(UTEST_DIR) + "/utest-ipc-" + name;
}

TEST(IpcUser, ClientAndServerProgramsPassEveryCheck)
{
	auto m = systest::boot_kernel(KERNEL_ELF,
	    {.inits = {utest("server"), utest("client")}, .budget = 4'000'000'000ull});
	ASSERT_TRUE(m);
	EXPECT_TRUE(m->run_until_output("utest ipc-client: all", 3'000'000'000ull))
	    << systest::strip_cr(std::string(m->output()));
	EXPECT_TRUE(m->run_until_output("utest ipc-server: all", 500'000'000ull))
	    << systest::strip_cr(std::string(m->output()));
	std::string out = systest::strip_cr(std::string(m->output()));
	EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
	EXPECT_EQ(out.find("panic"), std::string::npos) << out;
}

// The kernel console of a booted machine: the answer to one typed line.
std::string cmd(sun4v::Machine &m, const std::string &line)
{
	return systest::console_command(m, line);
}

TEST(IpcUser, AClientKilledInASynchronousCallEndsOnceTheServerAnswers)
{
	auto m = systest::boot_kernel(KERNEL_ELF,
	    {.inits = {utest("server"), utest("victim")}, .budget = 4'000'000'000ull});
	ASSERT_TRUE(m);
	ASSERT_TRUE(m->run_until_output("ipc-victim: waiting\n", 500'000'000));
	m->feed_input("\r");
	ASSERT_TRUE(m->run_until_output("kconsole> ", 200'000'000));
	std::smatch id;
	std::string tasks = cmd(*m, "tasks");
	ASSERT_TRUE(std::regex_search(tasks, id, std::regex("\n([0-9]+) +init:ipc-victim ")))
	    << tasks;
	EXPECT_EQ(cmd(*m, "kill " + std::string(id[1])), "");
	// The kill ends the call; the dying task hangs up phone 0, the server answers what it held,
	// the task's tear-down collects that answer and the server ends.
	EXPECT_TRUE(m->run_until_output("utest ipc-server: all", 500'000'000));
	m->run_slice(100'000'000);
	EXPECT_EQ(cmd(*m, "tasks").find("init:ipc-"), std::string::npos) << cmd(*m, "tasks");
	// No call record and no private answer box is left: "[alloc ]" of both caches is 0.
	std::string slabs = cmd(*m, "slabs");
	for (const char *cache : {"ipc_call", "ipc_answerbox"}) {
		EXPECT_TRUE(std::regex_search(slabs,
		    std::regex(std::string("\n") + cache +
		        " +[0-9]+ +[0-9]+ +[0-9]+ +[0-9]+ +[0-9]+ +0 ")))
		    << cache << "\n"
		    << slabs;
	}
	std::string out = systest::strip_cr(std::string(m->output()));
	EXPECT_EQ(out.find("ipc-victim: returned"), std::string::npos) << out;
}

}  // namespace
