#include "shell_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace systest {

namespace {

constexpr char PROMPT[] = "corvane> ";

std::string out(const std::string &name)
{
	return std::string(OUT_DIR) + "/" + name;
}

}  // namespace

std::vector<std::string> shell_world(const std::string &rd)
{
	return {"ns=" + out("init/ns"), "console=" + out("init/console"),
	    "loader=" + out("init/loader"), "shell=" + out("init/shell"),
	    "rd=" + (rd.empty() ? out("rd.img") : rd)};
}

std::string script_escape(const std::string &s)
{
	std::string r;
	for (unsigned char c : s) {
		char buf[8];
		if (c == '\\')
			r += "\\\\";
		else if (c < 0x20 || c >= 0x7f) {
			std::snprintf(buf, sizeof(buf), "\\x%02x", c);
			r += buf;
		} else
			r += static_cast<char>(c);
	}
	return r;
}

KernelRun shell_session(const std::vector<ShellStep> &steps, uint64_t budget,
    const std::vector<std::string> &inits)
{
	std::string script = std::string("expect ") + PROMPT + "\n";
	for (const ShellStep &s : steps) {
		script += "send " + script_escape(s.keys) + "\n";
		// The console ends lines in CR LF: a script expects the text before the line's end,
		// and the whole of it is checked in the output afterwards.
		for (const std::string &e : s.expect)
			script += "expect " + script_escape(e.substr(0, e.find('\n'))) + "\n";
	}
	std::string path = ::testing::TempDir() + "shell_" + std::to_string(getpid()) + "_" +
	    ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".script";
	std::ofstream(path) << script;
	KernelRun r = run_kernel(KERNEL_ELF, {.inits = inits, .budget = budget, .script = path});
	for (const ShellStep &s : steps)
		for (const std::string &e : s.expect)
			EXPECT_NE(r.output.find(e), std::string::npos) << e << "\n" << r.output;
	return r;
}

}  // namespace systest
