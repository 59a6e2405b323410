// Differential runs: each program on the sun4v machine (bare runtime, booted like the kernel) and
// on qemu-sparc64 (Linux runtime) must print the same bytes. Bare-only programs follow the
// kernel's own path and are checked exactly: the hello's boot record and machine description,
// the entry sequence's translations and fault area, a context-0 TSB, the tick timer, console
// input, a user program, an unexpected trap.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"

namespace
{

using difftest::run_process;
using difftest::RunResult;

const std::string program_dir = DIFF_PROGRAM_DIR;
const std::string machine_path = SUN4V_MACHINE;
// Generous: the largest program runs a few tens of millions of instructions.
const std::string budget = "2G";

std::string program(const std::string &name)
{
	return program_dir + "/" + name + ".elf";
}

bool exists(const std::string &path)
{
	return access(path.c_str(), F_OK) == 0;
}

// The machine is a prerequisite: without it the case fails.
#define REQUIRE_MACHINE() ASSERT_TRUE(exists(machine_path)) << machine_path << " is not built"

// The machine's last line on stderr: "sun4v-machine: guest exited with code N after M
// instructions".
struct MachineRun {
	RunResult r;
	bool exited = false;
	uint64_t exit_code = 0, instructions = 0;
	std::string last_line;
};

MachineRun run_machine(const std::vector<std::string> &args)
{
	std::vector<std::string> argv{machine_path, "--max-insns", budget};
	argv.insert(argv.end(), args.begin(), args.end());
	MachineRun m;
	m.r = run_process(argv);
	std::string err = m.r.err;
	while (!err.empty() && err.back() == '\n')
		err.pop_back();
	m.last_line = err.substr(err.rfind('\n') == std::string::npos ? 0 : err.rfind('\n') + 1);
	std::smatch sm;
	static const std::regex exit_re("guest exited with code (\\d+) after (\\d+) instructions");
	if (std::regex_search(m.last_line, sm, exit_re)) {
		m.exited = true;
		m.exit_code = std::stoull(sm[1]);
		m.instructions = std::stoull(sm[2]);
	}
	return m;
}

RunResult run_qemu(const std::string &elf)
{
	return run_process({"qemu-sparc64", elf});
}

// The first line where two outputs differ, for a readable failure.
std::string first_difference(const std::string &a, const std::string &b)
{
	// A bare program stopped by a trap says so in its last line.
	std::string trap;
	size_t t = a.rfind("unexpected trap tt ");
	if (t != std::string::npos)
		trap = "\n  machine's runtime reported: " + a.substr(t, a.find('\n', t) - t);
	std::istringstream sa(a), sb(b);
	std::string la, lb;
	for (int line = 1;; line++) {
		bool ga = static_cast<bool>(std::getline(sa, la));
		bool gb = static_cast<bool>(std::getline(sb, lb));
		if (!ga && !gb)
			return "outputs differ only in the final newline";
		if (!ga || !gb || la != lb) {
			std::ostringstream os;
			os << "first difference at line " << line
			   << ":\n  machine: " << (ga ? la : "<end of output>")
			   << "\n  qemu:    " << (gb ? lb : "<end of output>") << trap;
			return os.str();
		}
	}
}

bool ends_with(const std::string &s, const std::string &suffix)
{
	return s.size() >= suffix.size() &&
	       s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

const char *const programs[] = {
    "arith", "fpu", "windows", "memory", "atomics", "crc", "control", "randinsn", "randfp"};
const char *const opts[] = {"O2", "O0"};

// ---- qemu-sparc64 alone: the reference must be sound before anything is compared to it ----

class QemuReference : public testing::TestWithParam<const char *>
{
};

// Both optimisation levels print the same, finish with "end NAME" and exit 0 without a failed
// self-check: then the program has no undefined behaviour that gcc could exploit differently.
TEST_P(QemuReference, SameAtO2AndO0)
{
	std::string name = GetParam();
	RunResult o2 = run_qemu(program(name + "_O2.linux"));
	RunResult o0 = run_qemu(program(name + "_O0.linux"));
	ASSERT_EQ(o2.error, "");
	ASSERT_EQ(o2.status, 0) << o2.err;
	ASSERT_EQ(o0.status, 0) << o0.err;
	EXPECT_TRUE(ends_with(o2.out, "end " + name + "\n")) << o2.out.substr(0, 2000);
	EXPECT_EQ(o2.out.find("FAIL"), std::string::npos);
	EXPECT_TRUE(o2.out == o0.out) << first_difference(o2.out, o0.out);
}

INSTANTIATE_TEST_SUITE_P(Programs, QemuReference, testing::ValuesIn(programs),
    [](const testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

// ---- the machine against qemu-sparc64 ----

struct Case {
	const char *program, *opt;
};

std::vector<Case> all_cases()
{
	std::vector<Case> v;
	for (const char *p : programs)
		for (const char *o : opts)
			v.push_back({p, o});
	return v;
}

void PrintTo(const Case &c, std::ostream *os)
{
	*os << c.program << "_" << c.opt;
}

class MachineVsQemu : public testing::TestWithParam<Case>
{
};

TEST_P(MachineVsQemu, SameOutput)
{
	REQUIRE_MACHINE();
	std::string base = std::string(GetParam().program) + "_" + GetParam().opt;
	RunResult q = run_qemu(program(base + ".linux"));
	ASSERT_EQ(q.status, 0) << q.err;
	MachineRun m = run_machine({program(base + ".bare")});
	ASSERT_EQ(m.r.error, "");
	EXPECT_EQ(m.r.status, 0) << m.last_line;
	EXPECT_TRUE(m.exited && m.exit_code == 0) << m.last_line;
	EXPECT_TRUE(m.r.out == q.out) << first_difference(m.r.out, q.out) << "\n" << m.last_line;
}

INSTANTIATE_TEST_SUITE_P(Programs, MachineVsQemu, testing::ValuesIn(all_cases()),
    [](const testing::TestParamInfo<Case> &i) {
	    return std::string(i.param.program) + "_" + i.param.opt;
    });

// The same programs under other machine options: with traces the machine runs its slow loop
// (hooks on every instruction or trap), with the host clock %tick follows host time, with less
// memory everything still fits. The output must not change.
struct OptionCase {
	const char *program, *option, *name;
};

void PrintTo(const OptionCase &c, std::ostream *os)
{
	*os << c.program << " " << c.option;
}

class MachineOptionsVsQemu : public testing::TestWithParam<OptionCase>
{
};

TEST_P(MachineOptionsVsQemu, SameOutput)
{
	REQUIRE_MACHINE();
	std::string base = GetParam().program;
	RunResult q = run_qemu(program(base + ".linux"));
	ASSERT_EQ(q.status, 0) << q.err;
	MachineRun m = run_machine({GetParam().option, program(base + ".bare")});
	ASSERT_EQ(m.r.error, "");
	EXPECT_EQ(m.r.status, 0) << m.last_line;
	EXPECT_TRUE(m.exited && m.exit_code == 0) << m.last_line;
	EXPECT_TRUE(m.r.out == q.out) << first_difference(m.r.out, q.out) << "\n" << m.last_line;
}

INSTANTIATE_TEST_SUITE_P(Programs, MachineOptionsVsQemu,
    testing::Values(OptionCase{"control_O2", "--trace=insn,trap,hcall,mmu", "trace_all"},
        OptionCase{"windows_O2", "--trace=trap", "trace_trap"},
        OptionCase{"crc_O2", "--clock=host", "host_clock"},
        OptionCase{"randinsn_O2", "--mem=64M", "mem_64M"}),
    [](const testing::TestParamInfo<OptionCase> &i) {
	    return std::string(i.param.program) + "_" + i.param.name;
    });

// ---- the bare hello: the kernel's boot path, checked exactly ----

std::string hex16(uint64_t v)
{
	char buf[32];
	std::snprintf(buf, sizeof buf, "0x%016llx", static_cast<unsigned long long>(v));
	return buf;
}

std::string hex8(uint32_t v)
{
	char buf[16];
	std::snprintf(buf, sizeof buf, "0x%08x", v);
	return buf;
}

const char *const entry_line =
    "entry: tl 0 gl 0 priv 1 ie 0 cwp 0 cansave 6 canrestore 0 otherwin 0 cleanwin 7\n";
const char *const md_lines = "machine description: status 0, size query ok\n"
                             "md version 0x00010000, blocks consistent\n"
                             "root: yes, fwd cpus yes, fwd platform yes\n"
                             "cpu id 0 clock-frequency 100000000\n"
                             "cpu nodes 1, cpus fwd arcs 1\n";

struct MemCase {
	const char *mem;
	uint64_t size;
};

void PrintTo(const MemCase &c, std::ostream *os)
{
	*os << "--mem " << c.mem;
}

class BareHello : public testing::TestWithParam<MemCase>
{
};

TEST_P(BareHello, ReportsBootRecordAndMachineDescription)
{
	REQUIRE_MACHINE();
	MachineRun m = run_machine({"--mem", GetParam().mem, program("hello_O2.bare")});
	ASSERT_EQ(m.r.error, "");
	EXPECT_EQ(m.r.status, 0) << m.last_line;
	EXPECT_TRUE(m.exited && m.exit_code == 0) << m.last_line;
	std::string expected = std::string("hello from the bare runtime\n") + entry_line +
	                       "bootstrap processor, physmem_base 0x0000000010000000\n"
	                       "cpu_myid status 0 id 0\n"
	                       "boot record: tasks 0, zones 1\n"
	                       "zone 0 start 0x0000000010000000 size " +
	                       hex16(GetParam().size) + "\n" + md_lines + "bye\n";
	EXPECT_EQ(m.r.out, expected);
}

INSTANTIATE_TEST_SUITE_P(Memory, BareHello,
    testing::Values(MemCase{"256M", 256u << 20}, MemCase{"64M", 64u << 20}),
    [](const testing::TestParamInfo<MemCase> &i) { return std::string(i.param.mem); });

uint32_t crc32(const std::string &data)
{
	uint32_t c = 0xffffffffu;
	for (unsigned char ch : data) {
		c ^= ch;
		for (int k = 0; k < 8; k++)
			c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
	}
	return ~c;
}

// The end of the loaded image (highest p_vaddr + p_memsz of the PT_LOAD segments), from the ELF64
// big-endian program headers.
uint64_t image_end(const std::string &path)
{
	std::ifstream f(path, std::ios::binary);
	std::string elf((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
	auto be = [&](size_t off, int n) {
		uint64_t v = 0;
		for (int i = 0; i < n; i++)
			v = v << 8 | static_cast<unsigned char>(elf.at(off + i));
		return v;
	};
	uint64_t phoff = be(0x20, 8), phentsize = be(0x36, 2), phnum = be(0x38, 2), end = 0;
	for (uint64_t i = 0; i < phnum; i++) {
		size_t ph = phoff + i * phentsize;
		if (be(ph, 4) == 1) // PT_LOAD
			end = std::max(end, be(ph + 0x10, 8) + be(ph + 0x28, 8));
	}
	return end;
}

uint64_t round_up(uint64_t v, uint64_t a)
{
	return (v + a - 1) / a * a;
}

// Init images: two placed by the loader after the kernel image (inside the kernel's 4 MiB
// window), one at a real address given on the command line (outside it, read through ASI_REAL).
TEST(BareHelloInit, ReportsInitImages)
{
	REQUIRE_MACHINE();
	std::string dir = testing::TempDir();
	std::string alpha(5000, '\0');
	for (size_t i = 0; i < alpha.size(); i++)
		alpha[i] = static_cast<char>(i * 131 + (i >> 7));
	const std::string beta = "123456789", gamma = "gamma image\n";
	const std::pair<std::string, const std::string *> files[] = {
	    {"alpha", &alpha}, {"beta", &beta}, {"gamma", &gamma}};
	// Named per process: several build trees may run their tests at once.
	std::string prefix = dir + "/diff_init_" + std::to_string(getpid()) + "_";
	for (const auto &[name, data] : files) {
		std::ofstream(prefix + name, std::ios::binary) << *data;
	}
	const uint64_t physmem_base = 0x10000000, gamma_ra = 0x10a00000;
	MachineRun m = run_machine(
	    {"--init", "alpha=" + prefix + "alpha", "--init", "beta=" + prefix + "beta", "--init",
	        "gamma=" + prefix + "gamma@" + hex16(gamma_ra), program("hello_O2.bare")});
	for (const auto &f : files)
		std::remove((prefix + f.first).c_str());
	ASSERT_EQ(m.r.error, "");
	EXPECT_EQ(m.r.status, 0) << m.last_line;
	EXPECT_TRUE(m.exited && m.exit_code == 0) << m.last_line;
	uint64_t alpha_ka = round_up(image_end(program("hello_O2.bare")), 8192);
	uint64_t beta_ka = round_up(alpha_ka + alpha.size(), 8192);
	std::string tasks = "boot record: tasks 3, zones 1\n"
	                    "task 0 name \"alpha\" size " +
	                    hex16(alpha.size()) + " addr " + hex16(alpha_ka) + " crc32 " +
	                    hex8(crc32(alpha)) +
	                    "\n"
	                    "task 1 name \"beta\" size " +
	                    hex16(beta.size()) + " addr " + hex16(beta_ka) + " crc32 0xcbf43926\n" +
	                    "task 2 name \"gamma\" size " + hex16(gamma.size()) + " addr " +
	                    hex16(gamma_ra - physmem_base) + " crc32 " + hex8(crc32(gamma)) + "\n";
	EXPECT_NE(m.r.out.find(tasks), std::string::npos) << m.r.out;
	EXPECT_TRUE(ends_with(m.r.out, "bye\n")) << m.r.out;
}

// The kernel's entry sequence, step by step: the 4 MiB translation in context 1, context 0
// demapped, the permanent translation, back to context 0; then the processor id, the fault area
// and a fast data miss (0x068) whose address and context the fault area holds.
TEST(BareKernelEntry, TranslationsFaultAreaAndDataMiss)
{
	REQUIRE_MACHINE();
	MachineRun m = run_machine({program("kentry_O2.bare")});
	ASSERT_EQ(m.r.error, "");
	EXPECT_EQ(m.r.status, 0) << m.last_line;
	EXPECT_TRUE(m.exited && m.exit_code == 0) << m.last_line;
	// The loader's permanent translation is already there: re-installing the same one may be
	// accepted (0) or refused as a duplicate (EINVAL, 6); either way the kernel runs on.
	std::string out = std::regex_replace(
	    m.r.out, std::regex("map_perm_addr status (0|6)\n"), "map_perm_addr status 0 or 6\n");
	EXPECT_EQ(out,
	    "kernel entry path\n"
	    "map_addr ctx 1 status 0\n"
	    "demap ctx 0 status 0\n"
	    "map_perm_addr status 0 or 6\n"
	    "demap ctx 1 status 0\n"
	    "locked mapping: 42\n"
	    "cpu_myid status 0 id 0\n"
	    "fault area status 0 previous 0x0000000000000000\n"
	    "data miss: tt 0x068 tl 1 dfa 0x0000000010000000 dfc 0 register kept 0x1234\n"
	    "done\n");
}

// The tick timer the kernel programs: the compare sets SOFTINT.TICK_INT, interrupt level 14 is
// held off by PSTATE.IE = 0 and by PIL 14, taken at PIL 13; a 50-million-tick wait on a branch
// to itself costs a few instructions because the virtual clock leaps to the compare.
TEST(BareTick, CompareSoftintPilAndIdleLeap)
{
	REQUIRE_MACHINE();
	MachineRun m = run_machine({program("tick_O2.bare")});
	ASSERT_EQ(m.r.error, "");
	EXPECT_EQ(m.r.status, 0) << m.last_line;
	EXPECT_TRUE(m.exited && m.exit_code == 0) << m.last_line;
	EXPECT_LT(m.instructions, 1000000u) << m.last_line;
	EXPECT_EQ(m.r.out, "masked by ie: softint 0x00001 taken 0x000\n"
	                   "masked by pil 14: taken 0x000\n"
	                   "pil 13: tt 0x04e tl 1 softint after 0x00000\n"
	                   "idle wait: tt 0x04e tl 1 softint after 0x00000\n"
	                   "waited at least 50000000 ticks: yes\n"
	                   "done\n");
}

// Console input as the kernel polls it: CONS_GETCHAR hands over the --input file's bytes in
// order (EWOULDBLOCK in between is retried); nothing after the lone "." is read.
TEST(BareConsole, GetcharReadsTheInputFile)
{
	REQUIRE_MACHINE();
	std::string input = testing::TempDir() + "/diff_echo_" + std::to_string(getpid());
	std::ofstream(input, std::ios::binary) << "hello console\nsecond line\n.\nnot read\n";
	MachineRun m = run_machine({"--input", input, program("echo_O2.bare")});
	std::remove(input.c_str());
	ASSERT_EQ(m.r.error, "");
	EXPECT_EQ(m.r.status, 0) << m.last_line;
	EXPECT_TRUE(m.exited && m.exit_code == 0) << m.last_line;
	EXPECT_EQ(m.r.out, "echo: lines until a lone .\n"
	                   "got \"hello console\" (13)\n"
	                   "got \"second line\" (11)\n"
	                   "got \".\" (1)\n"
	                   "bye\n");
}

// Kernel memory in 8 KiB pages through a context-0 TSB: 256 pages written and read back (TLB
// misses refilled from the TSB, contents checked by real address), DEMAP_ALL, an entry taken
// out of the TSB and demapped (0x031, type 3, address and context 0 in the fault area), and an
// MMU_MAP_ADDR alias that MMU_UNMAP_ADDR takes away again.
TEST(BareContext0Tsb, MissesDemapsAndMapAddr)
{
	REQUIRE_MACHINE();
	MachineRun m = run_machine({program("tsb_O2.bare")});
	ASSERT_EQ(m.r.error, "");
	EXPECT_EQ(m.r.status, 0) << m.last_line;
	EXPECT_TRUE(m.exited && m.exit_code == 0) << m.last_line;
	EXPECT_EQ(m.r.out,
	    "context-0 TSB\n"
	    "fault area status 0\n"
	    "tsb status 0\n"
	    "pages written 256, wrong by real address 0, read back 0x00007f8000007f80\n"
	    "demap all status 0\n"
	    "page 7 after demap 0x0000000700000001\n"
	    "demap page status 0\n"
	    "page 9 without entry: tt 0x031 dft 3 dfa 0x0000000040012000 dfc 0\n"
	    "map_addr status 0\n"
	    "alias of page 3 0x0000000300000002\n"
	    "unmap_addr status 0\n"
	    "alias after unmap: tt 0x031 dfa 0x0000000050000000\n"
	    "done\n");
}

// A user program as the kernel will run one: code and stack in context 5 through a TSB with
// context index 0, entered at PSTATE.PRIV = 0; its windows spill and fill through the user
// handlers (ASI_AS_IF_USER_PRIMARY); a TSB miss (0x031, fault type 3), a privileged opcode
// (0x011), ta 0x80 (0x100 from user mode) and a store to its code (0x06c) reach the kernel,
// which skips them; the fault area holds the miss's type and the protection trap's address.
TEST(BareUserProgram, TsbWindowsSystemCallsAndUserTraps)
{
	REQUIRE_MACHINE();
	MachineRun m = run_machine({program("user_O2.bare")});
	ASSERT_EQ(m.r.error, "");
	EXPECT_EQ(m.r.status, 0) << m.last_line;
	EXPECT_TRUE(m.exited && m.exit_code == 0) << m.last_line;
	EXPECT_EQ(m.r.out, "user program\n"
	                   "fault area status 0\n"
	                   "tsb status 0\n"
	                   "back in the kernel\n"
	                   "sys 0x13ba\n"
	                   "trap 0x031\n"
	                   "trap 0x011\n"
	                   "trap 0x100\n"
	                   "trap 0x06c\n"
	                   "sys 0x0777\n"
	                   "fault area: dft 3 dfa 0x0000000010000000 dfc 5\n"
	                   "done\n");
}

// An instruction the runtime does not expect to trap on: the report names illegal_instruction
// (0x010) at TL 1 with the trapping pc, and the program stops with code 2.
TEST(BareTraps, UnexpectedTrapIsReported)
{
	REQUIRE_MACHINE();
	MachineRun m = run_machine({program("traps_O2.bare")});
	ASSERT_EQ(m.r.error, "");
	EXPECT_EQ(m.r.status, 0) << m.last_line;
	EXPECT_TRUE(m.exited && m.exit_code == 2) << m.last_line;
	std::smatch sm;
	ASSERT_TRUE(std::regex_search(m.r.out, sm, std::regex("trap_here (0x[0-9a-f]{16})\n")))
	    << m.r.out;
	uint64_t pc = std::stoull(sm[1], nullptr, 16);
	std::string expected = "trap_here " + std::string(sm[1]) +
	                       "\nbefore trap\n\nunexpected trap tt 0x010 tl 1 tpc " + hex16(pc) +
	                       " tnpc " + hex16(pc + 4) + " tstate ";
	EXPECT_EQ(m.r.out.substr(0, expected.size()), expected);
	EXPECT_EQ(m.r.out.find("after trap"), std::string::npos);
}

} // namespace
