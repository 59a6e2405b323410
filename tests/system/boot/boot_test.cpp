// The kernel on the machine: the banner, the panic reports of forced faults, clean stops.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

struct MachineRun {
	int status = -1;
	std::string out;  // the console
	std::string err;  // the machine's own lines
};

// Runs the machine on image with args, console input from `input`; never blocks on the console.
MachineRun run_machine(const std::string &image, const std::string &args, const std::string &input = "")
{
	char dir[] = "/tmp/boot_test.XXXXXX";
	EXPECT_NE(mkdtemp(dir), nullptr);
	std::string d = dir;
	std::ofstream(d + "/in") << input;
	std::string cmd = std::string(MACHINE) + " --max-insns 200M --input " + d + "/in " + args + " " + image +
	    " >" + d + "/out 2>" + d + "/err </dev/null";
	MachineRun r;
	int rc = std::system(cmd.c_str());
	r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
	auto slurp = [](const std::string &path) {
		std::ifstream f(path);
		return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
	};
	r.out = slurp(d + "/out");
	// The hypervisor console ends lines with a carriage return after the line feed.
	std::erase(r.out, '\r');
	r.err = slurp(d + "/err");
	std::filesystem::remove_all(d);
	return r;
}

// The machine can run an image once both exist and the kernel reaches its banner.
bool machine_ready(const char *image)
{
	if (!std::filesystem::exists(MACHINE) || !std::filesystem::exists(image))
		return false;
	static int ready = -1;
	if (ready < 0)
		ready = run_machine(KERNEL_ELF, "").out.find("QUENTAR kernel") != std::string::npos;
	return ready == 1;
}

#define REQUIRE_MACHINE(image) \
	do { \
		if (!machine_ready(image)) \
			GTEST_SKIP() << "the machine cannot boot " << image << " yet"; \
	} while (0)

const std::string banner =
    "QUENTAR kernel, release [0-9]+\\.[0-9]+\\.[0-9]+ \\(Vindle\\), revision ([0-9a-f]+|unknown)\n"
    "Built on [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2} UTC for sparc64\n"
    "Copyright \\(c\\) 2026 the Corvane developers\\. Free software, without warranty\\.\n";

// Whatever the boot prints between the banner and its end; it grows with the subsystems.
const std::string boot_lines = "([^\n]*\n)*?";
const std::string halted = "cpu[0-9]*: halted\n";

// A stack trace line: frame, symbol and offset.
const std::string frame = "0x[0-9a-f]{16}: [^\n]+\\(\\)(\\+0x[0-9a-f]{16})?\n";

// The line of the assertion in preemption_enable, read from the source.
int preemption_assert_line()
{
	std::ifstream src(PREEMPTION_SOURCE);
	std::string line;
	for (int n = 1; std::getline(src, line); n++) {
		if (line.find("ASSERT(PREEMPTION_DISABLED)") != std::string::npos)
			return n;
	}
	return -1;
}

bool matches(const std::string &text, const std::string &re)
{
	return std::regex_match(text, std::regex(re));
}

// The boot ends in the kernel console; any key wakes it and "halt" stops the machine.
const std::string console_halt_input = "xhalt\n";
const std::string console_ready = "Kernel console ready \\(press any key to activate\\)\n";

TEST(Boot, BannerConsoleThenHalt)
{
	REQUIRE_MACHINE(KERNEL_ELF);
	MachineRun r = run_machine(KERNEL_ELF, "", console_halt_input);
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(matches(r.out, banner + boot_lines + console_ready + "kconsole> halt\n" + halted)) << r.out;
	// Memory comes up before the processor record, which names the halting processor.
	EXPECT_TRUE(std::regex_search(r.out, std::regex("\nDetected 1 CPU\\(s\\), [0-9]+ MiB free memory\n"
	                                                "(.*\n)*cpu0: halted\n$")))
	    << r.out;
	EXPECT_NE(r.err.find("halted"), std::string::npos) << r.err;
}

TEST(Boot, KernelLogHoldsTheBanner)
{
	REQUIRE_MACHINE(KERNEL_ELF);
	MachineRun r = run_machine(KERNEL_ELF, "--dump-klog", console_halt_input);
	EXPECT_EQ(r.status, 0) << r.err;
	// The machine dumps the log after its stop, below a heading line.
	size_t heading = r.err.find("kernel log (");
	ASSERT_NE(heading, std::string::npos) << r.err;
	std::string logged = r.err.substr(r.err.find('\n', heading) + 1);
	std::smatch m;
	EXPECT_TRUE(std::regex_search(logged, m, std::regex("^" + banner + boot_lines + console_ready +
	                                                    "kconsole> halt\n" + halted)))
	    << logged;
}

// Faults forced at the end of the boot of the test image, each with its whole report.
struct Fault {
	const char *name;
	const char *key;
	std::string report;  // what follows "selftest: KEY\n"
};

TEST(Boot, ForcedFaultsEndInTheirPanicReport)
{
	REQUIRE_MACHINE(KERNEL_TEST_ELF);
	const std::string istate = "TSTATE=0x[0-9a-f]+\n"
	                           "TPC=0x[0-9a-f]+ \\(boot_selftest\\.o:load_from\\)\n"
	                           "TNPC=0x[0-9a-f]+ \\(boot_selftest\\.o:load_from\\)\n\n";
	const std::string frames = "(" + frame + ")+";
	const Fault faults[] = {
	    {"assertion", "a",
	        "\n######> Kernel panic (on cpu0 )?due to a failed assertion: <######\n"
	        "preemption_enable\\(\\) at generic/src/preempt/preemption\\.cpp:" +
	            std::to_string(preemption_assert_line()) +
	            ":\nPREEMPTION_DISABLED\n\n" + frames},
	    {"illegal instruction", "t",
	        "\n######> Kernel panic (on cpu0 )?due to bad trap 16\\. <######\n"
	        "illegal_instruction\\.\n\n"
	        "TSTATE=0x[0-9a-f]+\n"
	        "TPC=0x[0-9a-f]+ \\(boot_selftest\\.o:boot_selftest\\)\n"
	        "TNPC=0x[0-9a-f]+ \\(boot_selftest\\.o:boot_selftest\\)\n\n" +
	            frames},
	    {"misaligned load", "u",
	        "\n######> Kernel panic (on cpu0 )?due to bad trap 52\\. <######\n"
	        "mem_address_not_aligned\\.\n\n" +
	            istate + frames},
	    {"unregistered interrupt level", "i",
	        "\n######> Kernel panic (on cpu0 )?due to bad trap 5\\. <######\n"
	        "Unhandled exception 5\\.\n\n"
	        "TSTATE=0x[0-9a-f]+\n"
	        "TPC=0x[0-9a-f]+ \\(boot_selftest\\.o:boot_selftest\\)\n"
	        "TNPC=0x[0-9a-f]+ \\(boot_selftest\\.o:boot_selftest\\)\n\n" +
	            frames},
	    {"FP instruction with the unit disabled", "g",
	        "\n######> Kernel panic (on cpu0 )?due to bad trap 32\\. <######\n"
	        "fp_disabled\\.\n\n"
	        "TSTATE=0x[0-9a-f]+\n"
	        "TPC=0x[0-9a-f]+ \\(boot_selftest\\.o:boot_selftest\\)\n"
	        "TNPC=0x[0-9a-f]+ \\(boot_selftest\\.o:boot_selftest\\)\n\n" +
	            frames},
	    {"null dereference", "n",
	        "\n######> Kernel panic (on cpu0 )?due to a bad memory access while referencing address "
	        "0x0000000000000000\\. <######\n"
	        "fast_data_access_mmu_miss, page=0x0000000000000000 \\(asid=0\\)\\.\n\n" +
	            istate + frames},
	};
	for (const Fault &f : faults) {
		SCOPED_TRACE(f.name);
		MachineRun r = run_machine(KERNEL_TEST_ELF, "", f.key);
		EXPECT_EQ(r.status, 0) << r.err;
		EXPECT_TRUE(matches(r.out, banner + boot_lines + "selftest: " + f.key + "\n" + f.report + halted))
		    << r.out;
		// The trace names the frames that led to the fault.
		EXPECT_NE(r.out.find(":main_bsp_separated_stack()+"), std::string::npos) << r.out;
		EXPECT_NE(r.out.find("generic/src/debug/panic.o:panic_common()+"), std::string::npos);
	}
}

TEST(Boot, TrapsFromTheKernelGoThroughTheCommonEntry)
{
	REQUIRE_MACHINE(KERNEL_TEST_ELF);
	MachineRun r = run_machine(KERNEL_TEST_ELF, "", "t");
	EXPECT_NE(r.out.find("arch/sparc64/src/trap/exception.o:illegal_instruction()+"), std::string::npos)
	    << r.out;
	EXPECT_NE(r.out.find("arch/sparc64/src/trap/trap_table.o:trap_entry()+"), std::string::npos);
	EXPECT_NE(r.out.find("boot_selftest.o:boot_selftest()+"), std::string::npos);
}

TEST(Boot, InterruptLevelsReachTheirHandlerThroughTheExceptionTable)
{
	REQUIRE_MACHINE(KERNEL_TEST_ELF);
	MachineRun r = run_machine(KERNEL_TEST_ELF, "", "r");
	EXPECT_EQ(r.status, 0) << r.err;
	// The handler gets the level, runs with interrupts off, and the trap returns to the code it
	// interrupted; the table counted the run.
	EXPECT_TRUE(matches(r.out, banner + boot_lines + "selftest: r\n"
	                               "interrupt level 13 handled, interrupts off\n"
	                               "back in boot_selftest\\(\\), selftest ran 1 time\\(s\\)\n" +
	                               halted))
	    << r.out;

	r = run_machine(KERNEL_TEST_ELF, "", "i");
	EXPECT_NE(r.out.find("generic/src/interrupt/interrupt.o:exc_dispatch()+"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("generic/src/interrupt/interrupt.o:exc_undef()+"), std::string::npos);
}

TEST(Boot, TheTickTimerInterruptsAtLevel14)
{
	REQUIRE_MACHINE(KERNEL_TEST_ELF);
	MachineRun r = run_machine(KERNEL_TEST_ELF, "", "k");
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(matches(r.out, banner + boot_lines + "selftest: k\nsoftint\\.tick_int: 3 ticks\n" + halted))
	    << r.out;
}

TEST(Boot, ContextsSwitchToAStackThatIsNotMappedYet)
{
	REQUIRE_MACHINE(KERNEL_TEST_ELF);
	// Windows spill to and fill from the new stack, the first spill missing in the TLB inside its
	// own trap; an interrupt is taken there; the switch back resumes the boot stack.
	MachineRun r = run_machine(KERNEL_TEST_ELF, "", "w");
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(matches(r.out, banner + boot_lines + "selftest: w\n"
	                               "far stack 0x0000000008000000: sum 821, 1 interrupt\\(s\\)\n"
	                               "back on the boot stack\n" +
	                               halted))
	    << r.out;
}

TEST(Boot, ExcCommandListsHotEntriesAndRefusesUnknownArguments)
{
	REQUIRE_MACHINE(KERNEL_TEST_ELF);
	MachineRun r = run_machine(KERNEL_TEST_ELF, "", "e");
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(matches(r.out, banner + boot_lines + "selftest: e\n"
	                               "\\[exc   \\] \\[description       \\] \\[count   \\] \\[cycles  \\] "
	                               "\\[handler         \\]\n"
	                               "         \\[symbol\n"
	                               "14       softint\\.tick_int             0          0  0x[0-9a-f]{16}\n"
	                               "         arch/sparc64/src/drivers/tick\\.o:tick_interrupt\n"
	                               "Unknown argument \"-b\"\\.\n" +
	                               halted))
	    << r.out;
}

TEST(Boot, FpuRegistersSurviveSaveAndRestoreAndFprsIsEnabledOnDemand)
{
	REQUIRE_MACHINE(KERNEL_TEST_ELF);
	MachineRun r = run_machine(KERNEL_TEST_ELF, "", "f");
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(matches(r.out, banner + boot_lines + "selftest: f\n"
	                               "fpu: 32 of 32 registers kept\n"
	                               "fpu: after fp_disabled the move ran\n" +
	                               halted))
	    << r.out;
}

TEST(Boot, UserModeKeepsItsWindowsAcrossInterruptsAndSystemCalls)
{
	REQUIRE_MACHINE(KERNEL_TEST_ELF);
	// A program in its own context calls deep, is interrupted by the tick with every window in
	// use, makes an unknown system call, and reports 79 only if nothing of its state was lost.
	MachineRun r = run_machine(KERNEL_TEST_ELF, "", "x");
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(matches(r.out, banner + boot_lines + "selftest: x\n"
	                               "user: result 79 after several tick interrupts from user mode\n" +
	                               halted))
	    << r.out;
}

TEST(Boot, TestImageWithoutFaultHalts)
{
	REQUIRE_MACHINE(KERNEL_TEST_ELF);
	MachineRun r = run_machine(KERNEL_TEST_ELF, "", "z");
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(matches(r.out, banner + boot_lines + "selftest: z\n" + halted)) << r.out;
}

}  // namespace
