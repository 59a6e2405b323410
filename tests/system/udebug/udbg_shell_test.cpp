// The debugger as a person uses it: keys typed at the shell run udbg against a program of the
// RAM disk that keeps running; the symbols it prints are checked against the program's image.
#include "run_kernel.h"
#include "shell_session.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

using namespace systest;

namespace {

constexpr char PROMPT[] = "corvane> ";

std::string out(const std::string &name)
{
	return std::string(OUT_DIR) + "/" + name;
}

using Step = ShellStep;

// The debugged program spins, so typed keys wait for the console's turns: a generous budget.
KernelRun session(const std::vector<Step> &steps)
{
	return shell_session(steps, 4'000'000'000);
}

// The image's bytes and its symbols (name -> address, size), read on the host.
struct Image {
	std::vector<uint8_t> bytes;
	struct Sym {
		uint64_t value, size;
	};
	std::multimap<std::string, Sym> syms;

	uint64_t be(size_t at, unsigned n) const
	{
		uint64_t v = 0;
		for (unsigned i = 0; i < n; i++)
			v = v << 8 | bytes.at(at + i);
		return v;
	}

	explicit Image(const std::string &path)
	{
		std::ifstream f(path, std::ios::binary);
		bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
		if (bytes.size() < 64)
			return;
		uint64_t shoff = be(40, 8);
		unsigned shnum = static_cast<unsigned>(be(60, 2));
		for (unsigned i = 0; i < shnum; i++) {
			size_t h = shoff + i * 64;
			if (be(h + 4, 4) != 2)  // SHT_SYMTAB
				continue;
			uint64_t off = be(h + 24, 8), size = be(h + 32, 8);
			size_t strh = shoff + be(h + 40, 4) * 64;
			uint64_t stroff = be(strh + 24, 8);
			for (uint64_t s = off; s + 24 <= off + size; s += 24) {
				std::string name(
				    reinterpret_cast<const char *>(&bytes.at(stroff + be(s, 4))));
				if (!name.empty())
					syms.insert({name, {be(s + 8, 8), be(s + 16, 8)}});
			}
		}
	}

	// The symbol whose mangled or plain name is `name` (or ends in a nested name of it).
	bool covers(const std::string &name, uint64_t offset, uint64_t addr) const
	{
		for (const auto &[mangled, s] : syms) {
			bool same = mangled == name ||
			    mangled.find(std::to_string(name.size()) + name) != std::string::npos;
			if (same && s.value + offset == addr && addr - s.value < s.size)
				return true;
		}
		return false;
	}

	uint64_t address(const std::string &name) const
	{
		auto it = syms.find(name);
		return it == syms.end() ? 0 : it->second.value;
	}
};

#define EXPECT_HAS(text, what) EXPECT_NE((text).find(what), std::string::npos) << (text)

// The bytes of every dump of `addr` in the output, in order.
std::vector<std::vector<uint8_t>> dumps_at(const std::string &output, uint64_t addr)
{
	char head[40];
	std::snprintf(head, sizeof(head), "  %016lx:", static_cast<unsigned long>(addr));
	std::vector<std::vector<uint8_t>> found;
	for (size_t at = output.find(head); at != std::string::npos;
	     at = output.find(head, at + 1)) {
		std::string rest = output.substr(at + strlen(head), 16 * 3);
		std::vector<uint8_t> row;
		for (size_t i = 0; i + 3 <= rest.size() && rest[i] == ' ' &&
		     std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
		     std::isxdigit(static_cast<unsigned char>(rest[i + 2]));
		     i += 3)
			row.push_back(
			    static_cast<uint8_t>(std::stoul(rest.substr(i + 1, 2), nullptr, 16)));
		found.push_back(row);
	}
	return found;
}

// Whether npc is where the processor goes after pc in the image's text (loaded at 0x10000): the
// next word, or, when pc is the delay slot of a branch, that branch's target.
bool npc_follows(const Image &img, uint64_t pc, uint64_t npc)
{
	if (npc == pc + 4)
		return true;
	uint32_t insn = static_cast<uint32_t>(img.be(pc - 4 - 0x10000, 4));
	unsigned op = insn >> 30, op2 = (insn >> 22) & 7;
	int64_t disp;
	if (op == 0 && op2 == 2)  // Bicc: 22-bit displacement
		disp = static_cast<int64_t>(static_cast<uint64_t>(insn & 0x3fffff) << 42) >> 42;
	else if (op == 0 && op2 == 1)  // BPcc: 19-bit displacement
		disp = static_cast<int64_t>(static_cast<uint64_t>(insn & 0x7ffff) << 45) >> 45;
	else
		return false;
	return npc == pc - 4 + static_cast<uint64_t>(disp * 4);
}

uint64_t big_endian(const std::vector<uint8_t> &b)
{
	uint64_t v = 0;
	for (uint8_t x : b)
		v = v << 8 | x;
	return v;
}

TEST(UdbgShell, StopsARunningProgramShowsSymbolisedPcsAndMemoryAndLetsItRunOn)
{
	Image load(out("rd/load"));
	ASSERT_FALSE(load.syms.empty()) << "no symbols in " << out("rd/load");
	uint64_t rounds = load.address("rounds");
	uint64_t main_at = load.address("main");
	ASSERT_NE(rounds, 0u);
	ASSERT_NE(main_at, 0u);

	KernelRun r = session({{"run load &\r", {"[5] load\n", PROMPT}},
	    {"run udbg 5\r", {"udbg: task 5 resumed\n", PROMPT}},
	    {"run udbg 5 mem rounds 8 wait 300 mem rounds 8 mem main 16\r",
	        {"udbg: task 5 resumed\n", PROMPT}},
	    {"run hello\r", {"Hello from task 8!\n", PROMPT}},
	    {"run udbg 5 mem rounds 8\r", {"udbg: task 5 resumed\n", PROMPT}},
	    {"ps\r", {"     5 load", PROMPT}}});
	ASSERT_EQ(r.status, 0) << r.machine << r.output;
	const std::string &o = r.output;

	// The first session: the task, its symbols, its one thread and its areas.
	EXPECT_HAS(o,
	    "corvane> run udbg 5\nudbg: task 5 (load) stopped\n"
	    "udbg: symbols of load from the RAM disk\nthreads: 1\n");
	std::smatch m;
	std::regex thread_line(
	    "  thread 1 \\(0x[0-9a-f]+\\)  pc 0x([0-9a-f]+) <([^+>]+)(\\+0x([0-9a-f]+))?>  npc 0x"
	    "([0-9a-f]+)\n");
	ASSERT_TRUE(std::regex_search(o, m, thread_line)) << o;
	uint64_t pc = std::stoull(m[1], nullptr, 16);
	uint64_t off = m[4].matched ? std::stoull(m[4], nullptr, 16) : 0;
	EXPECT_TRUE(load.covers(m[2], off, pc)) << m[0] << " is not in the image's symbols";
	// The program spins without system calls: it stopped where it was preempted, in main.
	EXPECT_EQ(m[2], "main") << m[0];
	EXPECT_TRUE(npc_follows(load, pc, std::stoull(m[5], nullptr, 16))) << m[0];
	EXPECT_TRUE(
	    std::regex_search(o, std::regex("areas: [0-9]+\n  0x10000-0x[0-9a-f]+fff  r-x  ")))
	    << o;

	// Stopped means stopped: the counter stays while udbg waits; the dump of main is the
	// image's text.
	std::vector<std::vector<uint8_t>> counts = dumps_at(o, rounds);
	ASSERT_EQ(counts.size(), 3u) << o;
	for (const auto &c : counts)
		ASSERT_EQ(c.size(), 8u) << o;
	EXPECT_EQ(counts[0], counts[1]) << o;
	char head[80];
	std::snprintf(head, sizeof(head), "memory at %#lx <rounds>, 8 bytes:\n",
	    static_cast<unsigned long>(rounds));
	EXPECT_HAS(o, head);
	std::vector<std::vector<uint8_t>> text = dumps_at(o, main_at);
	ASSERT_EQ(text.size(), 1u) << o;
	std::vector<uint8_t> want(load.bytes.begin() + (main_at - 0x10000),
	    load.bytes.begin() + (main_at - 0x10000) + 16);
	EXPECT_EQ(text[0], want) << o;

	// Resumed means running: the counter went on after the session.
	EXPECT_GT(big_endian(counts[2]), big_endian(counts[1])) << o;
	EXPECT_EQ(o.find("(task 5) was killed"), std::string::npos) << o;
}

TEST(UdbgShell, RefusalsAndBadArgumentsAreOneClearLine)
{
	KernelRun r = session({{"run load &\r", {"[5] load\n", PROMPT}},
	    // Task 6 holds a session while the next debugger asks for one.
	    {"run udbg 5 wait 3000 &\r", {"[6] udbg\n", PROMPT}},
	    {"run hello\r", {"Hello from task 7!\n", PROMPT}},
	    {"run udbg 5\r",
	        {"udbg: cannot debug task 5: it is being debugged already (EBUSY)\n", PROMPT}},
	    {"run udbg 9\r",
	        {"udbg: task 9 is udbg itself: a debugger cannot stop itself\n", PROMPT}},
	    {"run udbg 999\r", {"udbg: cannot debug task 999: no such task (ENOENT)\n", PROMPT}},
	    {"run udbg 1\r",
	        {"udbg: cannot debug task 1: the kernel's own task cannot be debugged (EPERM)\n",
	            PROMPT}},
	    {"run udbg abc\r", {"udbg: 'abc' is no task id (a number, as ps shows it)\n", PROMPT}},
	    {"run udbg\r", {"usage: udbg ID [COMMAND...]", PROMPT}},
	    {"run udbg 5 frob\r",
	        {"udbg: frob: unknown command (threads, areas, mem, wait)\n", PROMPT}},
	    {"run udbg 5 mem\r", {"udbg: mem needs an address\n", PROMPT}},
	    {"run udbg 5 mem 0x10000 5000\r", {"udbg: mem: 5000 bytes: from 1 to 4096\n", PROMPT}},
	    // Task 6's session ends: its report comes, and the task can be debugged again.
	    {"\r", {"udbg: task 5 resumed\n"}}, {"ps\r", {"[6] udbg done, status 0\n", PROMPT}},
	    {"run udbg 5 mem nosuch\r", {"udbg: mem nosuch: no such symbol\n", PROMPT}},
	    {"run udbg 5 mem 0x8 8\r", {"udbg: cannot read 8 bytes at 0x8: ", PROMPT}},
	    // A debugger killed in its session lets the task go.
	    {"run udbg 5 wait 5000\r", {}}, {"\x03", {"udbg (task 19) interrupted\n", PROMPT}},
	    {"run udbg 5 threads\r", {"udbg: task 5 resumed\n", PROMPT}}});
	ASSERT_EQ(r.status, 0) << r.machine << r.output;
}

}  // namespace
