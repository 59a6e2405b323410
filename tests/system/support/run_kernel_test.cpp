// The harness itself: what it cannot run is a failure of the test that asked, and a run ends
// within its budget with the machine's last line.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "run_kernel.h"

namespace {

using systest::KernelRun;
using systest::run_kernel;

// EXPECT_NONFATAL_FAILURE runs its statement where only globals are visible.
KernelRun result;
std::unique_ptr<sun4v::Machine> booted;

TEST(RunKernel, AMissingImageFailsTheTest)
{
	EXPECT_NONFATAL_FAILURE(result = run_kernel("/nonexistent/kernel.elf"), "does not exist");
	EXPECT_EQ(result.status, sun4v::EXIT_USAGE);
	EXPECT_NE(result.machine.find("/nonexistent/kernel.elf"), std::string::npos)
	    << result.machine;
	EXPECT_NONFATAL_FAILURE(booted = systest::boot_kernel("/nonexistent/kernel.elf"),
	    "does not exist");
	EXPECT_EQ(booted, nullptr);
}

TEST(RunKernel, AMissingInitImageOrScriptFailsTheTest)
{
	EXPECT_NONFATAL_FAILURE(result =
	                            run_kernel(KERNEL_ELF, {.inits = {"init=/nonexistent/init"}}),
	    "/nonexistent/init does not exist");
	EXPECT_NONFATAL_FAILURE(result =
	                            run_kernel(KERNEL_ELF, {.script = "/nonexistent/x.script"}),
	    "/nonexistent/x.script does not exist");
	EXPECT_NONFATAL_FAILURE(result = run_kernel(KERNEL_ELF, {.inits = {"noequals"}}),
	    "NAME=PATH");
}

TEST(RunKernel, ARunWithoutBudgetIsRefused)
{
	EXPECT_NONFATAL_FAILURE(result = run_kernel(KERNEL_ELF, {.budget = 0}),
	    "instruction budget");
}

TEST(RunKernel, TheBudgetEndsARunWithTheMachinesLastLine)
{
	KernelRun r = run_kernel(KERNEL_ELF, {.budget = 1000});
	EXPECT_EQ(r.status, sun4v::EXIT_BUDGET);
	EXPECT_EQ(r.kind, sun4v::Outcome::Budget);
	EXPECT_TRUE(r.machine.starts_with("sun4v-machine: ")) << r.machine;
	EXPECT_TRUE(r.machine.ends_with("\n")) << r.machine;
	EXPECT_NE(r.machine.find("instruction budget of 1000 exhausted"), std::string::npos)
	    << r.machine;
}

}  // namespace
