// Exact instruction counts: the interpreter's loops and fast paths must never change how many
// guest instructions a program takes. Fixed programs (bare runtime, built from the sources beside
// this file) are pinned to their counts; the kernel, whose count moves with its own code, must take
// exactly as many instructions to its console greeting when traced (the per-instruction loop) as
// when run at full speed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "process.h"

namespace
{

using difftest::run_process;
using difftest::RunResult;

const std::string program_dir = DIFF_PROGRAM_DIR;
const std::string machine_path = SUN4V_MACHINE;

bool exists(const std::string &path)
{
	return access(path.c_str(), F_OK) == 0;
}

// The count in the machine's last line ("... after N instructions"), 0 when there is none.
uint64_t count_of(const RunResult &r, std::string *last = nullptr)
{
	std::string err = r.err;
	while (!err.empty() && err.back() == '\n')
		err.pop_back();
	std::string line =
	    err.substr(err.rfind('\n') == std::string::npos ? 0 : err.rfind('\n') + 1);
	if (last)
		*last = line;
	std::smatch m;
	static const std::regex re("after (\\d+) instructions");
	return std::regex_search(line, m, re) ? std::stoull(m[1]) : 0;
}

struct Pinned {
	const char *program;
	uint64_t instructions;
};

// Integer, control flow, memory, register windows with spills and fills, the tick timer with its
// idle leap, TSB misses and demaps, a user program with system calls, and a long CPU-bound run.
const Pinned kPinned[] = {
    {"arith_O2", 13005792},
    {"control_O2", 34856},
    {"crc_O2", 4359959},
    {"memory_O2", 2155067},
    {"windows_O2", 7432827},
    {"windows_O0", 12491633},
    {"tick_O2", 10920},
    {"tsb_O2", 1661495},
    {"user_O2", 9409},
    {"bench_crc_O2", 394024359},
};

TEST(ExactCounts, FixedProgramsTakeTheirPinnedCounts)
{
	ASSERT_TRUE(exists(machine_path)) << machine_path << " is not built";
	for (const Pinned &p : kPinned) {
		std::string elf = program_dir + "/" + p.program + ".bare.elf";
		ASSERT_TRUE(exists(elf)) << elf << " is not built";
		RunResult r = run_process({machine_path, "--max-insns", "2G", elf});
		std::string last;
		uint64_t n = count_of(r, &last);
		EXPECT_EQ(r.status, 0) << p.program << ": " << last;
		EXPECT_EQ(n, p.instructions) << p.program << ": " << last;
	}
}

// Tracing runs every instruction through the loop that serves traces and the debugger.
TEST(ExactCounts, KernelBootSameTracedAndUntraced)
{
	ASSERT_TRUE(exists(machine_path)) << machine_path << " is not built";
	ASSERT_TRUE(exists(KERNEL_ELF)) << KERNEL_ELF << " is not built";
	std::string script =
	    testing::TempDir() + "/counts_boot_" + std::to_string(getpid()) + ".script";
	FILE *f = std::fopen(script.c_str(), "w");
	ASSERT_NE(f, nullptr);
	std::fputs("expect Kernel console ready\n", f);
	std::fclose(f);
	RunResult fast =
	    run_process({machine_path, "--max-insns", "2G", "--script", script, KERNEL_ELF});
	RunResult traced = run_process(
	    {machine_path, "--max-insns", "2G", "--trace=trap", "--script", script, KERNEL_ELF});
	std::remove(script.c_str());
	std::string fast_last, traced_last;
	uint64_t a = count_of(fast, &fast_last), b = count_of(traced, &traced_last);
	EXPECT_EQ(fast.status, 0) << fast_last;
	EXPECT_EQ(traced.status, 0) << traced_last;
	EXPECT_NE(a, 0u) << fast_last;
	EXPECT_EQ(a, b) << fast_last << " / " << traced_last;
	EXPECT_EQ(fast.out, traced.out);
}

} // namespace
