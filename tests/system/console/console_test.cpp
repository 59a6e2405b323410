// The kernel console on the machine: every built-in command with the system's own texts, the
// parser's answers, the self-tests, and halting; typed as a terminal would, through the
// hypervisor console and the serial-line layer.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "kernel_session.h"
#include "run_kernel.h"

namespace {

using systest::BOOT_BUDGET;
// The poller takes one character per 10 ms of virtual time, 1M instructions of the idle loop.
using systest::COMMAND_BUDGET;
using systest::PROMPT;
constexpr uint64_t FREQUENCY = 100'000'000;

using systest::strip_cr;

// One booted kernel console; each command's answer is what the console printed between the
// echoed line and the next prompt.
class Console
{
      public:
	Console()
	{
		m_ = systest::boot_kernel(KERNEL_CONSOLE_ELF, {.budget = 20'000'000'000ull});
		if (!m_)
			return;
		ready_ = m_->run_until_output("(press any key to activate)\n", BOOT_BUDGET);
		if (ready_) {
			m_->feed_input("\r");
			ready_ = m_->run_until_output(PROMPT, BOOT_BUDGET);
		}
		m_->take_new_output();
	}

	bool ready() const { return ready_; }
	sun4v::Machine &machine() { return *m_; }

	// Types text and Enter; returns the answer, or "<no prompt>" and what came, if none came.
	std::string cmd(const std::string &line, uint64_t budget = COMMAND_BUDGET)
	{
		return systest::console_answer(*m_, line, budget);
	}

	// The answer up to (and including) the first text, for commands that stop there.
	std::string until(const std::string &line, const std::string &text,
	    uint64_t budget = COMMAND_BUDGET)
	{
		m_->feed_input(line + "\r");
		bool seen = m_->run_until_output(text, budget);
		std::string out = strip_cr(m_->take_new_output());
		return seen ? out : "<not seen>" + out;
	}

	// Lets the virtual clock run until it shows `seconds` since boot.
	void run_until_time(uint64_t seconds)
	{
		while (m_->cpu().stick() < seconds * FREQUENCY && !m_->stopped())
			m_->run_slice(10'000);
	}

      private:
	std::unique_ptr<sun4v::Machine> m_;
	bool ready_ = false;
};

#define REQUIRE_CONSOLE(c) ASSERT_TRUE((c).ready()) << "the kernel console did not come up"

std::vector<std::string> lines(const std::string &s)
{
	std::vector<std::string> v;
	size_t start = 0;
	while (start < s.size()) {
		size_t eol = s.find('\n', start);
		if (eol == std::string::npos)
			eol = s.size();
		v.push_back(s.substr(start, eol - start));
		start = eol + 1;
	}
	return v;
}

void expect_match(const std::string &out, const std::string &pattern)
{
	EXPECT_TRUE(std::regex_match(out, std::regex(pattern))) << "output:\n"
	                                                        << out << "\npattern:\n"
	                                                        << pattern;
}

const std::string HEX16 = "0x[0-9a-f]{16}";

TEST(Console, HelpListsEveryCommandAlignedToTheLongestName)
{
	Console c;
	REQUIRE_CONSOLE(c);
	const std::vector<std::string> expected = {
	    "call0     <function> Call function().",
	    "mcall0    <function> Call function() on each CPU.",
	    "call1     <function> <arg1> Call function(arg1).",
	    "call2     <function> <arg1> <arg2> Call function(arg1, arg2).",
	    "call3     <function> <arg1> <arg2> <arg3> Call function(arg1, arg2, arg3).",
	    "continue  Return console back to userspace.",
	    "cpus      List all processors.",
	    "describe  <command> Describe specified command.",
	    "halt      Halt the kernel.",
	    "help      List supported commands.",
	    "ipc       <taskid> Show IPC information of a task.",
	    "kill      <taskid> Kill a task.",
	    "physmem   Print physical memory configuration.",
	    "reboot    Reboot system.",
	    "scheduler Show scheduler information.",
	    "set4      <addr> <value> Set 4B memory location to a value.",
	    "slabs     List slab caches.",
	    "symaddr   <symbol> Return symbol address.",
	    "sysinfo   Dump sysinfo.",
	    "tasks     List all tasks (use -a for additional information).",
	    "threads   List all threads (use -a for additional information).",
	    "tlb       Print TLB of the current CPU.",
	    "uptime    Show system uptime.",
	    "version   Print version information.",
	    "zones     List memory zones.",
	    "zone      <zone> Show memory zone structure.",
	    "test      <test> List kernel tests or run a test.",
	    "bench     <test> <count> Run kernel test as benchmark.",
	    "btrace    <threadid> Show thread stack trace.",
	    "counts    Print free frames, slab objects, tasks, threads, phones, calls, areas.",
	    "inject    <frame|heap|slab|off> <n> Fail every nth allocation that may fail.",
	    "exc       Print exception table (use -a for all exceptions).",
	};
	EXPECT_EQ(lines(c.cmd("help")), expected);
}

TEST(Console, DescribeMatchesCommandsWhoseNameIsAPrefixOfTheArgument)
{
	Console c;
	REQUIRE_CONSOLE(c);
	EXPECT_EQ(c.cmd("describe help"), "help - List supported commands.\n");
	EXPECT_EQ(c.cmd("describe helpme"), "help - List supported commands.\n");
	EXPECT_EQ(c.cmd("describe hel"), "");
	EXPECT_EQ(c.cmd("describe describe"),
	    "describe - <command> Describe specified command.\nSyntax: describe command_name\n");
}

TEST(Console, TestListsTheTableWithUnsafeMarks)
{
	Console c;
	REQUIRE_CONSOLE(c);
	EXPECT_EQ(c.cmd("test"),
	    "atomic1    Test atomic operations\n"
	    "avltree1   Test AVL tree operations\n"
	    "btree1     Test B-tree operations\n"
	    "mips1      MIPS debug test (unsafe)\n"
	    "fault1     Write to NULL (maybe page fault) (unsafe)\n"
	    "fpu1       Intel FPU test\n"
	    "sse1       Intel SEE test\n"
	    "mips2      MIPS FPU test\n"
	    "falloc1    Frame allocator test 1\n"
	    "falloc2    Frame allocator test 2\n"
	    "mapping1   Mapping test (unsafe)\n"
	    "as1        Address space areas test\n"
	    "as2        Anonymous memory test\n"
	    "as3        Memory backends and sharing test\n"
	    "as4        TSB translation test\n"
	    "slab1      SLAB test 1\n"
	    "slab2      SLAB test 2\n"
	    "semaphore1 Semaphore test 1\n"
	    "semaphore2 Semaphore test 2\n"
	    "print1     String printf test\n"
	    "print2     Numeric printf test\n"
	    "print3     Buffered printf test\n"
	    "print4     Unicode test\n"
	    "print5     Extended printf test\n"
	    "thread1    Thread test\n"
	    "ipc1       IPC calls between two tasks\n"
	    "ipc2       IPC forwarding\n"
	    "ipc3       IPC and task death\n"
	    "ipc4       IPC answer box order and waits\n"
	    "ipc5       IPC kernel-interpreted methods\n"
	    "ipc6       IPC under load\n"
	    "ipc7       IPC memory sharing\n"
	    "*          Run all safe tests\n");
}

TEST(Console, BenchRefusesUnsafeTestsAndCountZeroIsSilent)
{
	Console c;
	REQUIRE_CONSOLE(c);
	EXPECT_EQ(c.cmd("bench mapping1 3"), "Unsafe test\n");
	EXPECT_EQ(c.cmd("bench print1 0"), "");
	EXPECT_EQ(c.cmd("bench nosuch 1"), "Unknown test\n");
	expect_match(c.cmd("bench print3 2"),
	    "print3 \\(1/2\\) \\.\\.\\. OK \\([0-9]+[ kMGTPE] user cycles, [0-9]+[ kMGTPE] kernel cycles\\)\n"
	    "print3 \\(2/2\\) \\.\\.\\. OK \\([0-9]+[ kMGTPE] user cycles, [0-9]+[ kMGTPE] kernel cycles\\)\n"
	    "\nAverage\t\t[0-9]+[ kMGTPE]\n");
}

TEST(Console, ParserAnswersEveryMistake)
{
	Console c;
	REQUIRE_CONSOLE(c);
	const struct {
		const char *line;
		const char *answer;
	} cases[] = {
	    {"zone", "Too few arguments.\n"},
	    {"zones 1", "Too many arguments.\n"},
	    {"zone 12a", "Invalid number.\n"},
	    {"zone 0x", "Invalid number.\n"},
	    {"zone 99999999999999999999999", "Integer overflow.\n"},
	    {"call1 console_boot.o:console_show \"open", "Wrong syntax.\n"},
	    {"frobnicate", "Unknown command.\n"},
	    {"exit", "Unknown command.\n"},
	    {"hel", "Unknown command.\n"},
	    {"call1 console_boot.o:console_show nosuchsymbol",
	        "Symbol nosuchsymbol not found.\nUnrecognized variable argument.\n"},
	    {"call0 nosuchfunction", "Symbol nosuchfunction not found.\n"},
	    {"tasks -b", "Unknown argument \"-b\".\n"},
	    {"   ", ""},
	};
	for (auto &k : cases)
		EXPECT_EQ(c.cmd(k.line), k.answer) << k.line;
}

TEST(Console, IntegerFormsAndQuotedStringsReachTheCalledFunction)
{
	Console c;
	REQUIRE_CONSOLE(c);
	const struct {
		const char *arg;
		const char *value;
		const char *result;
	} cases[] = {
	    {"0x10", "0x10", "0x11"},
	    {"010", "0x8", "0x9"},
	    {"0b101", "0x5", "0x6"},
	    {"16", "0x10", "0x11"},
	};
	for (auto &k : cases) {
		expect_match(c.cmd(std::string("call1 console_boot.o:console_show ") + k.arg),
		    std::string("Calling f\\(") + k.value + "\\): " + HEX16 +
		        ": console_boot.o:console_show\n"
		        "console_show: " +
		        k.value + "\nResult: " + k.result + "\n");
	}
	expect_match(c.cmd("call1 console_boot.o:console_text \"hello\""),
	    "Calling f\\(0x[0-9a-f]+\\): " + HEX16 +
	        ": console_boot.o:console_text\n"
	        "console_text: \"hello\"\nResult: 0x7\n");
	expect_match(c.cmd("call0 console_boot.o:console_words"),
	    "Calling console_boot.o:console_words\\(\\) \\(" + HEX16 +
	        "\\)\n"
	        "console_word 0x0 console_target 0x0\nResult: 0x0\n");
}

TEST(Console, Set4WritesASymbolAndThroughAPointer)
{
	Console c;
	REQUIRE_CONSOLE(c);
	auto word = c.machine().symbol("console_word");
	auto target = c.machine().symbol("console_target");
	ASSERT_TRUE(word && target);
	char addr[32];
	snprintf(addr, sizeof(addr), "0x%016lx", static_cast<unsigned long>(*word));
	EXPECT_EQ(c.cmd("set4 console_boot.o:console_word 0x1234"),
	    std::string("Writing 0x1234 -> ") + addr + "\n");
	snprintf(addr, sizeof(addr), "0x%016lx", static_cast<unsigned long>(*target));
	EXPECT_EQ(c.cmd("set4 *console_boot.o:console_pointer 77"),
	    std::string("Writing 0x4d -> ") + addr + "\n");
	expect_match(c.cmd("call0 console_boot.o:console_words"),
	    "Calling [^\n]*\nconsole_word 0x1234 console_target 0x4d\nResult: 0x0\n");
	EXPECT_EQ(c.cmd("set4 nosuch 1"), "Symbol nosuch not found.\n");
}

TEST(Console, UptimeAfterAKnownVirtualTime)
{
	Console c;
	REQUIRE_CONSOLE(c);
	// The idle loop spins, so every virtual second costs 100M instructions: keep it short.
	c.run_until_time(2);
	EXPECT_EQ(c.cmd("uptime"), "Up 0 days, 0 hours, 0 minutes, 2 seconds\n");
}

TEST(Console, ExcListsHotEntriesAndPagesThroughAll)
{
	Console c;
	REQUIRE_CONSOLE(c);
	expect_match(c.cmd("exc"),
	    "\\[exc   \\] \\[description       \\] \\[count   \\] \\[cycles  \\] \\[handler         \\]\n"
	    "         \\[symbol\n"
	    "14       softint\\.tick_int +[0-9]+ +[0-9]+  " +
	        HEX16 +
	        "\n"
	        "         arch/sparc64/src/drivers/tick\\.o:tick_interrupt\n");

	std::string first = c.until("exc -a", " -- Press any key to continue -- ");
	EXPECT_NE(first.find("1        undef "), std::string::npos) << first;
	EXPECT_EQ(first.find("14       softint"), std::string::npos) << first;
	c.machine().feed_input(" ");
	EXPECT_TRUE(c.machine().run_until_output(PROMPT, COMMAND_BUDGET));
	std::string rest = strip_cr(c.machine().take_new_output());
	EXPECT_NE(rest.find("14       softint.tick_int"), std::string::npos) << rest;
}

TEST(Console, SystemListings)
{
	Console c;
	REQUIRE_CONSOLE(c);
	EXPECT_EQ(c.cmd("cpus"), "cpu0: Niagara (100 MHz)\n");
	expect_match(c.cmd("zones"),
	    "\\[nr\\] \\[base address    \\] \\[frames    \\] \\[flags \\] \\[free frames \\] \\[busy frames \\]\n"
	    "0    0x0000000010000000        32768 A  +[0-9]+ +[0-9]+\n");
	expect_match(c.cmd("zone 0"),
	    "Zone number:       0\nZone base address: 0x0000000010000000\n"
	    "Zone size:         32768 frames \\(262144 KiB\\)\nZone flags:        A  \n"
	    "Allocated space:   [0-9]+ frames \\([0-9]+ KiB\\)\nAvailable space:   [0-9]+ frames \\([0-9]+ KiB\\)\n");
	std::string slabs = c.cmd("slabs");
	EXPECT_NE(slabs.find("malloc-"), std::string::npos) << slabs;
	expect_match(c.cmd("threads"),
	    "\\[id    \\] \\[name        \\] [^\n]*\n"
	    "2        kniagarapoll   " +
	        HEX16 +
	        " Sleeping [^\n]*\n"
	        "3        ksrln          " +
	        HEX16 +
	        " Sleeping [^\n]*\n"
	        "4        kload          " +
	        HEX16 +
	        " Sleeping [^\n]*\n"
	        "5        kconsole       " +
	        HEX16 + " Running  [^\n]*\n");
	expect_match(c.cmd("threads -a"),
	    "\\[id    \\] \\[code            \\] \\[stack           \\]\n"
	    "         \\[ucycles \\] \\[kcycles \\] \\[cpu\\] \\[waitqueue       \\]\n"
	    "(([2-5])        " +
	        HEX16 + " " + HEX16 + "\n +[0-9]+[ kMGTPE] +[0-9]+[ kMGTPE] 0 +(" + HEX16 +
	        ")? *\n){4}");
	expect_match(c.cmd("tasks"),
	    "\\[id    \\] \\[name        \\] \\[ctx\\] \\[address         \\] \\[as              \\]\n"
	    "1        kernel         0     " +
	        HEX16 + " " + HEX16 + "\n");
	expect_match(c.cmd("tasks -a"),
	    "\\[id    \\] \\[ucycles \\] [^\n]*\n1 +[0-9]+[ kMGTPE] +[0-9]+[ kMGTPE] +4[^\n]*\n");
	expect_match(c.cmd("scheduler"),
	    "cpu0: address=" + HEX16 + ", nrdy=[0-9]+, needs_relink=[0-9]+\n(.*\n)*");
	expect_match(c.cmd("version"),
	    "QUENTAR kernel, release [^\n]*\nBuilt on [^\n]*\nCopyright [^\n]*\n");
	EXPECT_EQ(c.cmd("physmem"), "");
}

TEST(Console, SysinfoDumpsTheTree)
{
	Console c;
	REQUIRE_CONSOLE(c);
	expect_match(c.cmd("sysinfo"),
	    "\\+ clock\n"
	    "  \\+ faddr -> [0-9]+ \\(0x[0-9a-f]*[02468ace]000\\)\n"
	    "\\+ klog\n"
	    "  \\+ faddr -> [0-9]+ \\(0x[0-9a-f]+\\)\n"
	    "  \\+ pages -> 4 \\(0x4\\)\n"
	    "\\+ system\n"
	    "  \\+ uptime -> [0-9]+ \\(0x[0-9a-f]+\\) \\[generated\\]\n"
	    "  \\+ cpus \\(24 bytes\\) \\[generated\\]\n"
	    "  \\+ physmem \\(32 bytes\\) \\[generated\\]\n"
	    "  \\+ load \\(12 bytes\\) \\[generated\\]\n"
	    "  \\+ tasks \\([0-9]+ bytes\\) \\[generated\\]\n"
	    "    \\+ \\[generated subtree\\]\n"
	    "  \\+ threads \\([0-9]+ bytes\\) \\[generated\\]\n"
	    "    \\+ \\[generated subtree\\]\n"
	    "  \\+ exceptions \\(720 bytes\\) \\[generated\\]\n"
	    "    \\+ \\[generated subtree\\]\n"
	    "  \\+ counts \\([0-9]+ bytes\\) \\[generated\\]\n"
	    "\\+ platform \\(5 bytes\\)\n"
	    "\\+ fb\n"
	    "  \\+ kind -> 5 \\(0x5\\)\n"
	    "\\+ niagara\n"
	    "  \\+ outbuf\n"
	    "    \\+ address -> [0-9]+ \\(0x[0-9a-f]*[02468ace]000\\)\n"
	    "    \\+ size -> 8192 \\(0x2000\\)\n"
	    "    \\+ datasize -> 8176 \\(0x1ff0\\)\n"
	    "  \\+ inbuf\n"
	    "    \\+ address -> [0-9]+ \\(0x[0-9a-f]*[02468ace]000\\)\n"
	    "    \\+ size -> 8192 \\(0x2000\\)\n"
	    "    \\+ datasize -> 8176 \\(0x1ff0\\)\n"
	    "(.*\n)*");
}

TEST(Console, BtraceOfASleepingThread)
{
	Console c;
	REQUIRE_CONSOLE(c);
	// Thread 2 is the hypervisor console's poller, asleep between its polls. A trace is of the
	// user state a thread trapped from; a kernel thread has none.
	EXPECT_EQ(c.cmd("btrace 2"), "Thread interrupt state not available.\n");
	EXPECT_EQ(c.cmd("btrace 99"), "No such thread.\n");
	// The poller was not disturbed: the console still answers.
	EXPECT_EQ(c.cmd("cpus"), "cpu0: Niagara (100 MHz)\n");
	expect_match(c.cmd("threads"),
	    "(.*\n)?2        kniagarapoll   0x[0-9a-f]{16} Sleeping (.*\n)*");
}

TEST(Console, AllSafeTestsPass)
{
	Console c;
	REQUIRE_CONSOLE(c);
	std::string out = c.cmd("test *", 6'000'000'000ull);
	size_t passed = 0;
	for (size_t at = out.find("Test passed\n"); at != std::string::npos;
	     at = out.find("Test passed\n", at + 1))
		passed++;
	EXPECT_EQ(passed, 29u) << out;
	for (const char *unsafe : {"mips1 (", "fault1 (", "mapping1 ("})
		EXPECT_EQ(out.find(unsafe), std::string::npos) << unsafe;
}

TEST(Console, UnsafeTestsByName)
{
	{
		Console c;
		REQUIRE_CONSOLE(c);
		expect_match(c.cmd("test mapping1"),
		    "mapping1 \\(Mapping test\\)\nMapped 0x0*12340000 to frame 0x[0-9a-f]{16} and "
		    "0x0*12342000 to frame 0x[0-9a-f]{16}\nRead 0x123456789abcdef and "
		    "0xfedcba9876543210 through the mappings\nTime: [^\n]*\nTest passed\n");
		expect_match(c.cmd("test mips1"),
		    "mips1 \\(MIPS debug test\\)\n[^\n]*\nTime: [^\n]*\nTest passed\n");
	}
	Console c;
	REQUIRE_CONSOLE(c);
	std::string out = c.until("test fault1", "halted\n");
	EXPECT_NE(out.find("fault1 (Write to NULL (maybe page fault))\n"), std::string::npos)
	    << out;
	EXPECT_NE(out.find(
	              "Kernel panic on cpu0 due to a bad memory access while referencing address "
	              "0x0000000000000000."),
	    std::string::npos)
	    << out;
	EXPECT_EQ(out.find("Write to NULL did not fault"), std::string::npos) << out;
	sun4v::Outcome r = c.machine().run();
	EXPECT_EQ(r.kind, sun4v::Outcome::Halted) << r.message;
}

// The rings a user-space console driver uses once the kernel has let the console go.
class Rings
{
      public:
	explicit Rings(sun4v::Machine &m) : m_(m) {}

	uint64_t ra(const char *symbol, uint64_t offset)
	{
		auto va = m_.symbol(symbol);
		EXPECT_TRUE(va) << symbol;
		return m_.options().mem_base + va.value_or(0) + offset;
	}
	uint64_t word(const char *symbol, uint64_t offset)
	{
		uint8_t b[8] = {};
		EXPECT_TRUE(m_.ram().read_bytes(ra(symbol, offset), b, 8));
		uint64_t v = 0;
		for (uint8_t x : b)
			v = v << 8 | x;
		return v;
	}
	void set_word(const char *symbol, uint64_t offset, uint64_t v)
	{
		uint8_t b[8];
		for (int i = 7; i >= 0; i--, v >>= 8)
			b[i] = static_cast<uint8_t>(v);
		EXPECT_TRUE(m_.ram().write_bytes(ra(symbol, offset), b, 8));
	}
	std::string bytes(const char *symbol, uint64_t offset, size_t n)
	{
		std::string s(n, '\0');
		EXPECT_TRUE(m_.ram().read_bytes(ra(symbol, offset), s.data(), n));
		return s;
	}
	void set_bytes(const char *symbol, uint64_t offset, const std::string &s)
	{
		EXPECT_TRUE(m_.ram().write_bytes(ra(symbol, offset), s.data(), s.size()));
	}

      private:
	sun4v::Machine &m_;
};

constexpr uint64_t RING_DATA = 16;
constexpr uint64_t RING_SIZE = 8176;

TEST(Console, ContinueHandsTheConsoleToTheSharedRings)
{
	Console c;
	REQUIRE_CONSOLE(c);
	sun4v::Machine &m = c.machine();
	Rings r(m);
	EXPECT_EQ(c.until("continue", "relinquish the console.\n"),
	    "continue\nThe kernel will now relinquish the console.\n");

	// Typed characters go to the input ring (write index first), not to the kernel console.
	m.feed_input("ab\r");
	m.run_slice(20'000'000);
	EXPECT_EQ(r.word("input_buffer", 0), 3u);
	EXPECT_EQ(r.word("input_buffer", 8), 0u);
	EXPECT_EQ(r.bytes("input_buffer", RING_DATA, 3), "ab\r");
	EXPECT_EQ(strip_cr(m.take_new_output()), "");

	// What user space appends to the output ring (read index first) reaches the console.
	r.set_bytes("output_buffer", RING_DATA, "hi\n");
	r.set_word("output_buffer", 8, 3);
	EXPECT_TRUE(m.run_until_output("hi\n", 20'000'000));
	m.run_slice(1'000'000);
	EXPECT_EQ(r.word("output_buffer", 0), 3u);

	// Indices from user space are reduced to the ring: no read or write outside it.
	r.set_word("output_buffer", 0, 5 * RING_SIZE + 10);
	r.set_bytes("output_buffer", RING_DATA + 10, "ok\n");
	r.set_word("output_buffer", 8, 7 * RING_SIZE + 13);
	EXPECT_TRUE(m.run_until_output("ok\n", 20'000'000));
	m.run_slice(1'000'000);
	EXPECT_EQ(r.word("output_buffer", 0), 13u);
	r.set_word("input_buffer", 0, UINT64_MAX);
	m.feed_input("z");
	m.run_slice(20'000'000);
	EXPECT_EQ(r.word("input_buffer", 0), UINT64_MAX % RING_SIZE + 1);
	EXPECT_EQ(r.bytes("input_buffer", RING_DATA + UINT64_MAX % RING_SIZE, 1), "z");
	EXPECT_FALSE(m.stopped());
}

TEST(Console, SecondHypervisorConsoleInitKeepsTheInstanceAndThread)
{
	Console c;
	REQUIRE_CONSOLE(c);
	const std::string call = "call0 arch/sparc64/src/drivers/niagara.o:niagarain_init";
	std::smatch first, second;
	std::string a = c.cmd(call), b = c.cmd(call);
	std::regex result("Result: (0x[0-9a-f]+)\n");
	ASSERT_TRUE(std::regex_search(a, first, result)) << a;
	ASSERT_TRUE(std::regex_search(b, second, result)) << b;
	EXPECT_EQ(first[1], second[1]);
	EXPECT_NE(first[1], "0x0");

	// One poller still, made ready once; each call attached one more serial-line layer; output
	// goes to the one device, once.
	std::string threads = c.cmd("threads");
	auto n = [&](const std::string &name) {
		size_t k = 0;
		for (size_t at = threads.find(name); at != std::string::npos;
		     at = threads.find(name, at + 1))
			k++;
		return k;
	};
	EXPECT_EQ(n(" kniagarapoll "), 1u) << threads;
	EXPECT_EQ(n(" ksrln "), 3u) << threads;
	EXPECT_EQ(c.cmd("cpus"), "cpu0: Niagara (100 MHz)\n");
	EXPECT_EQ(c.cmd("cpus"), "cpu0: Niagara (100 MHz)\n");
}

TEST(Console, HaltStopsTheMachine)
{
	Console c;
	REQUIRE_CONSOLE(c);
	std::string out = c.until("halt", "cpu0: halted\n");
	EXPECT_EQ(out, "halt\ncpu0: halted\n");
	sun4v::Outcome r = c.machine().run();
	EXPECT_EQ(r.kind, sun4v::Outcome::Halted) << r.message;
	EXPECT_EQ(r.status, 0);
}

}  // namespace
