// The one way system tests run a kernel image on the sun4v machine: boot it with its init
// images and console input, run it within an instruction budget on the virtual clock, and keep
// what the console and the machine printed. A missing image, or one the machine refuses, is a
// test failure, never a skip.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine.h"

namespace systest {

struct KernelOptions {
	std::vector<std::string> inits{};  // NAME=PATH[@ADDR], in boot order
	std::string input{};               // console input, handed to the guest as it asks
	uint64_t budget = 200'000'000;     // instructions for the whole run
	uint64_t mem_size = 0;             // RAM in bytes; 0 keeps the machine's default
	std::string script{};              // an expect/send script; the run ends when it is done
	bool dump_klog = false;            // the kernel log after the stop, in the machine lines
};

struct KernelRun {
	int status = sun4v::EXIT_USAGE;  // what sun4v-machine would exit with
	sun4v::Outcome::Kind kind = sun4v::Outcome::Halted;
	std::string output;   // the console, without its carriage returns
	std::string machine;  // the machine's own lines: dumps, the kernel log, then why it stopped
};

// Boots image and runs it to its end.
KernelRun run_kernel(const std::string &image, const KernelOptions &options = {});

// Boots image for a test that drives the machine itself (feed_input, run_until_output...);
// nullptr after the failure is recorded.
std::unique_ptr<sun4v::Machine> boot_kernel(const std::string &image,
    const KernelOptions &options = {});

// The hypervisor console ends lines with a carriage return after the line feed.
std::string strip_cr(std::string text);

}  // namespace systest
