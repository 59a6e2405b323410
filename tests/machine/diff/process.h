// Runs a program with its standard output and error captured.
#pragma once

#include <string>
#include <vector>

namespace difftest
{

struct RunResult {
	int status = -1;   // exit status, or 128 + signal number
	std::string out;   // standard output
	std::string err;   // standard error
	std::string error; // why it could not be started, empty when it ran
};

// Runs argv[0] (searched in PATH) with stdin from /dev/null and waits for it.
RunResult run_process(const std::vector<std::string> &argv);

} // namespace difftest
