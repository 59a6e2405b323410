// The string library, sorts and formatting engine as compiled for sparc64, run under qemu-sparc64:
// the program checks its own cases and reports each failure on a line of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace
{

TEST(LibOnSparc64, EveryCasePasses)
{
	std::string cmd = std::string("qemu-sparc64 ") + LIB_CHECK_ELF + " 2>&1";
	FILE *p = popen(cmd.c_str(), "r");
	ASSERT_NE(p, nullptr) << "cannot run " << cmd;
	std::string out;
	char buf[512];
	size_t n;
	while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
		out.append(buf, n);
	int status = pclose(p);
	ASSERT_TRUE(WIFEXITED(status)) << out;
	EXPECT_EQ(WEXITSTATUS(status), 0) << out;
	EXPECT_NE(out.find(", 0 failed\n"), std::string::npos) << out;
	EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
}

} // namespace
