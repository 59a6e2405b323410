// The kernel on the machine: the banner, the panic reports of forced faults, clean stops.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "run_kernel.h"

namespace {

using systest::KernelRun;
using systest::run_kernel;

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
	KernelRun r = run_kernel(KERNEL_ELF, {.input = console_halt_input});
	EXPECT_EQ(r.status, 0) << r.machine;
	EXPECT_TRUE(
	    matches(r.output, banner + boot_lines + console_ready + "kconsole> halt\n" + halted))
	    << r.output;
	// Memory comes up before the processor record, which names the halting processor.
	EXPECT_TRUE(std::regex_search(r.output,
	    std::regex("\nDetected 1 CPU\\(s\\), [0-9]+ MiB free memory\n"
	               "(.*\n)*cpu0: halted\n$")))
	    << r.output;
	EXPECT_NE(r.machine.find("halted"), std::string::npos) << r.machine;
}

TEST(Boot, KernelLogHoldsTheBanner)
{
	KernelRun r = run_kernel(KERNEL_ELF, {.input = console_halt_input, .dump_klog = true});
	EXPECT_EQ(r.status, 0) << r.machine;
	// The machine dumps the log after its stop, below a heading line.
	size_t heading = r.machine.find("kernel log (");
	ASSERT_NE(heading, std::string::npos) << r.machine;
	std::string logged = r.machine.substr(r.machine.find('\n', heading) + 1);
	std::smatch m;
	EXPECT_TRUE(std::regex_search(logged, m,
	    std::regex("^" + banner + boot_lines + console_ready + "kconsole> halt\n" + halted)))
	    << logged;
}

// The test image boots, reads one key and runs the self-test it names at the end of the boot:
// forced faults, each ending in its whole panic report, and probes of the trap paths that end
// in their own report and a clean halt.
struct SelfTest {
	const char *name;
	const char *key;
	std::string report;               // what follows "selftest: KEY\n", up to the halt
	std::vector<std::string> frames;  // stack trace lines the output names
};

std::ostream &operator<<(std::ostream &os, const SelfTest &t)
{
	return os << t.name;
}

std::vector<SelfTest> self_tests()
{
	const std::string istate = "TSTATE=0x[0-9a-f]+\n"
	                           "TPC=0x[0-9a-f]+ \\(boot_selftest\\.o:load_from\\)\n"
	                           "TNPC=0x[0-9a-f]+ \\(boot_selftest\\.o:load_from\\)\n\n";
	const std::string in_selftest =
	    "TSTATE=0x[0-9a-f]+\n"
	    "TPC=0x[0-9a-f]+ \\(boot_selftest\\.o:boot_selftest\\)\n"
	    "TNPC=0x[0-9a-f]+ \\(boot_selftest\\.o:boot_selftest\\)\n\n";
	const std::string frames = "(" + frame + ")+";
	// The trace of a panic names the frames that led to the fault.
	const std::string separated_stack = ":main_bsp_separated_stack()+";
	const std::string panic_common = "generic/src/debug/panic.o:panic_common()+";
	return {
	    {"FailedAssertion", "a",
	        "\n######> Kernel panic (on cpu0 )?due to a failed assertion: <######\n"
	        "preemption_enable\\(\\) at generic/src/preempt/preemption\\.cpp:" +
	            std::to_string(preemption_assert_line()) + ":\nPREEMPTION_DISABLED\n\n" +
	            frames,
	        {separated_stack, panic_common}},
	    // Traps from the kernel go through the common entry.
	    {"IllegalInstruction", "t",
	        "\n######> Kernel panic (on cpu0 )?due to bad trap 16\\. <######\n"
	        "illegal_instruction\\.\n\n" +
	            in_selftest + frames,
	        {separated_stack, panic_common,
	            "arch/sparc64/src/trap/exception.o:illegal_instruction()+",
	            "arch/sparc64/src/trap/trap_table.o:trap_entry()+",
	            "boot_selftest.o:boot_selftest()+"}},
	    {"MisalignedLoad", "u",
	        "\n######> Kernel panic (on cpu0 )?due to bad trap 52\\. <######\n"
	        "mem_address_not_aligned\\.\n\n" +
	            istate + frames,
	        {separated_stack, panic_common}},
	    // An interrupt level without a handler reaches the table's default entry.
	    {"UnregisteredInterruptLevel", "i",
	        "\n######> Kernel panic (on cpu0 )?due to bad trap 5\\. <######\n"
	        "Unhandled exception 5\\.\n\n" +
	            in_selftest + frames,
	        {separated_stack, panic_common, "generic/src/interrupt/interrupt.o:exc_dispatch()+",
	            "generic/src/interrupt/interrupt.o:exc_undef()+"}},
	    {"FpInstructionWithTheUnitDisabled", "g",
	        "\n######> Kernel panic (on cpu0 )?due to bad trap 32\\. <######\n"
	        "fp_disabled\\.\n\n" +
	            in_selftest + frames,
	        {separated_stack, panic_common}},
	    {"NullDereference", "n",
	        "\n######> Kernel panic (on cpu0 )?due to a bad memory access while referencing address "
	        "0x0000000000000000\\. <######\n"
	        "fast_data_access_mmu_miss, page=0x0000000000000000 \\(asid=0\\)\\.\n\n" +
	            istate + frames,
	        {separated_stack, panic_common}},
	    // The handler gets the level, runs with interrupts off, and the trap returns to the
	    // code it interrupted; the table counted the run.
	    {"InterruptLevelReachesItsHandlerThroughTheExceptionTable", "r",
	        "interrupt level 13 handled, interrupts off\n"
	        "back in boot_selftest\\(\\), selftest ran 1 time\\(s\\)\n",
	        {}},
	    {"TheTickTimerInterruptsAtLevel14", "k", "softint\\.tick_int: 3 ticks\n", {}},
	    // Windows spill to and fill from the new stack, the first spill missing in the TLB
	    // inside its own trap; an interrupt is taken there; the switch back resumes the boot
	    // stack.
	    {"ContextsSwitchToAStackThatIsNotMappedYet", "w",
	        "far stack 0x0000000008000000: sum 821, 1 interrupt\\(s\\)\n"
	        "back on the boot stack\n",
	        {}},
	    {"ExcCommandListsHotEntriesAndRefusesUnknownArguments", "e",
	        "\\[exc   \\] \\[description       \\] \\[count   \\] \\[cycles  \\] \\[handler         \\]\n"
	        "         \\[symbol\n"
	        "14       softint\\.tick_int             0          0  0x[0-9a-f]{16}\n"
	        "         arch/sparc64/src/drivers/tick\\.o:tick_interrupt\n"
	        "Unknown argument \"-b\"\\.\n",
	        {}},
	    {"FpuRegistersSurviveSaveAndRestoreAndFprsIsEnabledOnDemand", "f",
	        "fpu: 32 of 32 registers kept\n"
	        "fpu: after fp_disabled the move ran\n",
	        {}},
	    // A program in its own context calls deep, is interrupted by the tick with every window
	    // in use, makes an unknown system call, and reports 79 only if nothing of its state was
	    // lost.
	    {"UserModeKeepsItsWindowsAcrossInterruptsAndSystemCalls", "x",
	        "user: result 79 after several tick interrupts from user mode\n", {}},
	    {"TestImageWithoutFaultHalts", "z", "", {}},
	};
}

class BootSelfTest : public ::testing::TestWithParam<SelfTest>
{
};

TEST_P(BootSelfTest, EndsInItsReportAndHalts)
{
	const SelfTest &t = GetParam();
	KernelRun r = run_kernel(KERNEL_TEST_ELF, {.input = t.key});
	EXPECT_EQ(r.status, 0) << r.machine;
	EXPECT_TRUE(matches(r.output,
	    banner + boot_lines + "selftest: " + t.key + "\n" + t.report + halted))
	    << r.output;
	for (const std::string &f : t.frames)
		EXPECT_NE(r.output.find(f), std::string::npos) << f << "\n" << r.output;
}

INSTANTIATE_TEST_SUITE_P(Boot, BootSelfTest, ::testing::ValuesIn(self_tests()),
    [](const ::testing::TestParamInfo<SelfTest> &p) { return std::string(p.param.name); });

}  // namespace
