// The trap path on the machine, driven by the test image's boot-time hook: user programs whose
// traps must leave no kernel data in their windows, share the FPU, or fault inside a window
// spill or fill; the tick after a late interrupt and inside thread_ready; the trace of a trapped
// frame; btrace; early lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <regex>
#include <string>

#include "run_kernel.h"

namespace {

constexpr uint64_t BUDGET = 400'000'000;
constexpr uint64_t USER_CODE = 0x100000;

struct ImageRun {
	sun4v::Outcome outcome;
	std::string out;  // the console, carriage returns kept
	std::unique_ptr<sun4v::Machine> machine;
};

// Boots the test image with the console input, to its end.
ImageRun run_test_image(const std::string &input, uint64_t budget = BUDGET)
{
	ImageRun r;
	r.machine = systest::boot_kernel(KERNEL_TEST_ELF, {.input = input, .budget = budget});
	if (!r.machine) {
		r.outcome.status = -1;
		r.out = "<no machine>";
		return r;
	}
	r.outcome = r.machine->run();
	r.out = std::string(r.machine->output());
	return r;
}

using systest::strip_cr;

// What the hook printed after "selftest: KEY\n".
std::string after_key(const ImageRun &r, const std::string &key)
{
	std::string out = strip_cr(r.out);
	std::string mark = "selftest: " + key + "\n";
	size_t at = out.find(mark);
	return at == std::string::npos ? "<no selftest line>" + out : out.substr(at + mark.size());
}

std::string hex16(uint64_t v)
{
	char buf[32];
	std::snprintf(buf, sizeof(buf), "0x%016lx", static_cast<unsigned long>(v));
	return buf;
}

// Where a label of a user program runs: its offset in the program, from the user code page.
uint64_t user_pc(const sun4v::Machine &m, const std::string &start, const std::string &label)
{
	std::optional<uint64_t> s = m.symbol(start), l = m.symbol(label);
	EXPECT_TRUE(s && l) << start << ", " << label;
	return s && l ? USER_CODE + (*l - *s) : 0;
}

TEST(TrapPath, UserWindowsHoldNoKernelValuesAfterTraps)
{
	ImageRun r = run_test_image("c");
	EXPECT_EQ(r.outcome.status, 0) << r.outcome.message;
	EXPECT_EQ(after_key(r, "c"),
	    "user: 0 of 105 window registers not clean after several tick interrupts from user mode\n"
	    "cpu0: halted\n");
}

TEST(TrapPath, UserThreadsShareTheFpuThroughTheFpDisabledTrap)
{
	// Each thread's first FP instruction after the other ran traps with interrupts enabled and
	// hands the unit over; neither loses a register.
	ImageRun r = run_test_image("p");
	EXPECT_EQ(r.outcome.status, 0) << r.outcome.message;
	EXPECT_EQ(after_key(r, "p"),
	    "user: FPU thread 1 lost 0 value(s) across several switches\n"
	    "user: FPU thread 2 lost 0 value(s) across several switches\n"
	    "cpu0: halted\n");
}

TEST(TrapPath, FaultsInUserWindowSpillsAndFillsKillTheTask)
{
	struct Case {
		const char *name;
		const char *key;
		const char *label;  // the SAVE or RESTORE that needed the window
		std::string message;
	};
	const std::string miss = "[^\n]*page=0x0000000000300000 \\(asid=1\\)\\.";
	const Case cases[] = {
	    {"spill to an unmapped page", "1", "user_spill_save", miss},
	    {"spill to a misaligned stack", "2", "user_spill_save", "mem_address_not_aligned\\."},
	    {"spill into the kernel image", "3", "user_spill_save",
	        "[^\n]*page=0x0000000000400000 \\(asid=1\\)\\."},
	    {"spill into the address hole", "4", "user_spill_save", "data_access_exception\\."},
	    {"fill from an unmapped page", "5", "user_fill_restore", miss},
	    {"fill from a misaligned stack", "6", "user_fill_restore",
	        "mem_address_not_aligned\\."},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		ImageRun r = run_test_image(c.key);
		ASSERT_TRUE(r.machine);
		EXPECT_EQ(r.outcome.status, 0) << r.outcome.message;
		std::string start = std::string(c.label).starts_with("user_spill")
		    ? "user_spill_start"
		    : "user_fill_start";
		std::string pc = hex16(user_pc(*r.machine, start, c.label));
		std::string report = after_key(r, c.key);
		EXPECT_TRUE(std::regex_match(report,
		    std::regex("Task user \\([0-9]+\\) killed due to an exception at "
		               "program counter " +
		        pc +
		        "\\.\n"
		        "Kill message: " +
		        c.message +
		        "\n"
		        "user: the kernel goes on, ticking\n"
		        "cpu0: halted\n")))
		    << report;
	}
}

TEST(TrapPath, AUserStackNobodyMappedIsNotWrittenByTheTrapReturn)
{
	// Seven windows in use over an unmapped stack while ticks come: the oldest leaves the
	// processor for each trap and comes back without the kernel writing it to that stack.
	ImageRun r = run_test_image("7");
	EXPECT_EQ(r.outcome.status, 0) << r.outcome.message;
	EXPECT_EQ(after_key(r, "7"), "user: the kernel goes on, ticking\ncpu0: halted\n");
}

TEST(TrapPath, TheTickGoesOnAfterInterruptsArriveAPeriodLate)
{
	// Interrupts held off until the counter is just short of a period past the compare, by less
	// than the handler takes to rearm it: the next compare must still lie ahead.
	ImageRun r = run_test_image("l", 1'500'000'000);
	EXPECT_EQ(r.outcome.status, 0) << r.outcome.message;
	EXPECT_TRUE(std::regex_match(after_key(r, "l"),
	    std::regex("tick: the compare lay ahead after each of [0-9]+ late interrupts, "
	               "then it ticked on\n"
	               "cpu0: halted\n")))
	    << after_key(r, "l");
}

TEST(TrapPath, TicksInsideThreadReadyFindTheReadyCountsRight)
{
	// Threads made ready just as the tick is due, so that it arrives while thread_ready works:
	// the counts are raised with the queue, never after it was unlocked.
	ImageRun r = run_test_image("q", 1'000'000'000);
	EXPECT_EQ(r.outcome.status, 0) << r.outcome.message;
	EXPECT_TRUE(std::regex_match(after_key(r, "q"),
	    std::regex("ready: 0 of [0-9]+ ticks found the ready count short of the run "
	               "queues, 100 threads made ready\n"
	               "cpu0: halted\n")))
	    << after_key(r, "q");
}

TEST(TrapPath, APanicTraceContinuesAtTheTrappedProgramCounter)
{
	// The misaligned load happens in a leaf function, whose caller's %o7 the trap frame's
	// window holds: the trace names the function the trap interrupted, at the trapped
	// instruction.
	ImageRun r = run_test_image("u");
	ASSERT_TRUE(r.machine);
	std::string out = strip_cr(r.out);
	std::smatch tpc;
	ASSERT_TRUE(std::regex_search(out, tpc,
	    std::regex("\nTPC=(0x[0-9a-f]+) \\(boot_selftest\\.o:load_from\\)\n")))
	    << out;
	// The machine's own view of where in its function the trapped instruction lies.
	std::string where = r.machine->describe(std::stoull(tpc[1].str(), nullptr, 16));
	size_t plus = where.rfind('+');
	uint64_t offset =
	    plus == std::string::npos ? 0 : std::stoull(where.substr(plus + 1), nullptr, 16);
	EXPECT_NE(where.find("load_from"), std::string::npos) << where;
	std::string expected = "trap_table\\.o:trap_entry\\(\\)\\+0x[0-9a-f]{16}\n"
	                       "0x[0-9a-f]{16}: boot_selftest\\.o:load_from\\(\\)" +
	    (offset == 0 ? std::string() : "\\+" + hex16(offset)) +
	    "\n"
	    "(0x[0-9a-f]{16}: [^\n]*\n)*"
	    "0x[0-9a-f]{16}: [^\n]*main_bsp_separated_stack\\(\\)";
	EXPECT_TRUE(std::regex_search(out, std::regex(expected))) << out;
}

TEST(TrapPath, BtraceShowsTheStackOfAThreadTheTickPreempted)
{
	// The console's btrace of a spinning kernel thread: the trace comes when the thread is next
	// switched to, starting where the tick interrupted it, down to the thread's first function.
	std::unique_ptr<sun4v::Machine> machine =
	    systest::boot_kernel(KERNEL_TEST_ELF, {.input = "b", .budget = 2'000'000'000});
	ASSERT_TRUE(machine);
	sun4v::Machine &m = *machine;
	ASSERT_TRUE(m.run_until_output("(press any key to activate)\n", BUDGET)) << m.output();
	std::smatch tid;
	std::string boot = strip_cr(std::string(m.output()));
	ASSERT_TRUE(std::regex_search(boot, tid, std::regex("\nspinner: thread ([0-9]+)\n")))
	    << boot;
	m.feed_input("\r");
	ASSERT_TRUE(m.run_until_output("kconsole> ", BUDGET)) << m.output();
	m.take_new_output();
	m.feed_input("btrace " + tid[1].str() + "\r");
	ASSERT_TRUE(m.run_until_output("cushion()", BUDGET)) << m.output();
	m.run_until_output("\n", BUDGET);
	std::string out = strip_cr(m.take_new_output());
	const std::string frame = "0x[0-9a-f]{16}: ";
	EXPECT_TRUE(std::regex_search(out,
	    std::regex("btrace " + tid[1].str() +
	        "\n"
	        "Scheduling thread stack trace\\.\n"
	        "(kconsole> )?"
	        "Thread " +
	        tid[1].str() + " stack trace:\n" + frame +
	        "boot_selftest\\.o:[^\n]*spinner_loop\\(\\)\\+0x[0-9a-f]{16}\n" + frame +
	        "boot_selftest\\.o:[^\n]*spinner_main\\(\\)\\+0x[0-9a-f]{16}\n" + frame +
	        "generic/src/proc/thread\\.o:cushion\\(\\)\\+0x[0-9a-f]{16}\n")))
	    << out;
}

TEST(TrapPath, EarlyLinesEndLikeEveryOtherLine)
{
	// Every line feed the console shows is followed by a carriage return, from the first line
	// of the banner (before the console driver) to the last.
	ImageRun r = run_test_image("z");
	EXPECT_EQ(r.outcome.status, 0) << r.outcome.message;
	ASSERT_NE(r.out.find("QUENTAR kernel"), std::string::npos) << r.out;
	size_t bare = 0;
	for (size_t i = 0; i < r.out.size(); i++) {
		if (r.out[i] == '\n' && (i + 1 == r.out.size() || r.out[i + 1] != '\r'))
			bare++;
	}
	EXPECT_EQ(bare, 0u) << r.out;
	EXPECT_EQ(r.out.find("\r\r"), std::string::npos);
}

}  // namespace
