// IPC between user programs on the machine: the client init task calls the first init task
// through its phone 0 with every kind of call, good and bad user buffers, and both report all
// their checks passed; the kernel lives on.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
