// Sessions at the user-space shell as a person has them: the images `make run` boots, lines typed
// at the prompt and the text that must follow each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run_kernel.h"

namespace systest {

// One line typed at the prompt and what must follow it before the next prompt.
struct ShellStep {
	std::string keys;
	std::vector<std::string> expect;
};

// The init images of the shell's world from the build's output, with `rd` as the RAM disk (the
// packed rd.img when empty).
std::vector<std::string> shell_world(const std::string &rd = "");

// Text for a console script line: backslashes and bytes outside printable ASCII as C escapes.
std::string script_escape(const std::string &s);

// Boots `inits`, waits for the prompt, types each step and waits for what it expects; then checks
// that the whole of every expected text is in the output.
KernelRun shell_session(const std::vector<ShellStep> &steps, uint64_t budget,
    const std::vector<std::string> &inits = shell_world());

}  // namespace systest
