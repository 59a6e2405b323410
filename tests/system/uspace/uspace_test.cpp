// User space on the machine: test programs run as init tasks make the real system calls, fault
// in every way a program can, and die; the kernel reports each and lives on, and a dead task's
// memory all comes back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "machine.h"

namespace {

constexpr uint64_t BOOT_BUDGET = 200'000'000;
constexpr uint64_t RUN_BUDGET = 3'000'000'000ull;
constexpr uint64_t COMMAND_BUDGET = 400'000'000;
const std::string PROMPT = "kconsole> ";

std::string utest(const std::string &name)
{
	return std::string(UTEST_DIR) + "/utest-" + name;
}

struct Init {
	std::string name;
	std::string path;
	std::optional<uint64_t> addr = std::nullopt;
};

std::string strip_cr(std::string s)
{
	std::erase(s, '\r');
	return s;
}

// One boot with the given init images; the kernel console is reached by a key press.
class Boot
{
      public:
	explicit Boot(const std::vector<Init> &inits)
	{
		sun4v::MachineOptions o;
		o.kernel = KERNEL_ELF;
		o.max_insns = 40'000'000'000ull;
		for (const Init &i : inits) {
			prerequisites_ok_ = prerequisites_ok_ && std::filesystem::exists(i.path);
			if (!std::filesystem::exists(i.path))
				missing_ += i.path + " ";
			o.inits.push_back({i.name, i.path, i.addr});
		}
		if (!std::filesystem::exists(KERNEL_ELF)) {
			prerequisites_ok_ = false;
			missing_ += KERNEL_ELF;
		}
		if (prerequisites_ok_)
			m_ = std::make_unique<sun4v::Machine>(o);
	}

	// The images and the kernel exist (a missing one fails the test).
	bool ready() const { return prerequisites_ok_; }
	const std::string &missing() const { return missing_; }
	sun4v::Machine &machine() { return *m_; }

	// Runs until everything printed so far contains text.
	bool wait_for(const std::string &text, uint64_t budget = RUN_BUDGET)
	{
		uint64_t end = m_->instructions() + budget;
		while (out().find(text) == std::string::npos) {
			if (m_->stopped() || m_->instructions() >= end)
				return false;
			m_->run_slice(1'000'000);
		}
		return true;
	}

	// Lets the machine run on; mostly idle time, which the virtual clock leaps through.
	void run(uint64_t insns)
	{
		uint64_t end = m_->instructions() + insns;
		while (!m_->stopped() && m_->instructions() < end)
			m_->run_slice(1'000'000);
	}

	std::string out() const { return strip_cr(std::string(m_->output())); }

	// Types a command into the kernel console (activating it first) and returns its answer.
	std::string cmd(const std::string &line)
	{
		if (!console_) {
			m_->take_new_output();
			m_->feed_input("\r");
			console_ = m_->run_until_output(PROMPT, BOOT_BUDGET);
			if (!console_)
				return "<no console>";
		}
		m_->take_new_output();
		m_->feed_input(line + "\r");
		// The answer starts after the echoed line (a prompt may come before it).
		if (!m_->run_until_output(line + "\n", COMMAND_BUDGET) ||
		    !m_->run_until_output(PROMPT, COMMAND_BUDGET))
			return "<no prompt>";
		std::string got = strip_cr(m_->take_new_output());
		size_t eol = got.find(line + "\n");
		if (eol != std::string::npos)
			eol += line.size();
		size_t end = got.rfind(PROMPT);
		if (eol == std::string::npos || end < eol)
			return "";
		return got.substr(eol + 1, end - eol - 1);
	}

      private:
	std::unique_ptr<sun4v::Machine> m_;
	bool prerequisites_ok_ = true;
	std::string missing_;
	bool console_ = false;
};

#define REQUIRE_BOOT(b) ASSERT_TRUE((b).ready()) << "not built: " << (b).missing()

// What the kernel holds: free frames, and per slab cache its slabs and allocated objects.
struct Usage {
	unsigned long free_frames = 0;
	std::map<std::string, std::pair<long, long>> slabs;  // name -> (slabs, allocated objects)
	std::map<std::string, long> pages;                   // name -> frames per slab
};

Usage measure(Boot &b)
{
	// Objects parked in magazines go back to their slabs first.
	b.cmd("call1 generic/src/mm/slab.o:slab_reclaim 1");
	Usage u;
	std::smatch m;
	std::string zones = b.cmd("zones");
	if (std::regex_search(zones, m,
	        std::regex("\n0 +0x[0-9a-f]+ +[0-9]+ +A +([0-9]+) +[0-9]+\n")))
		u.free_frames = std::stoul(m[1]);
	std::istringstream slabs(b.cmd("slabs"));
	std::string line;
	std::getline(slabs, line);
	while (std::getline(slabs, line)) {
		std::istringstream f(line);
		std::string name;
		long size, pages, per, count, cached, alloc;
		if (f >> name >> size >> pages >> per >> count >> cached >> alloc) {
			u.slabs[name] = {count, alloc};
			u.pages[name] = pages;
		}
	}
	return u;
}

unsigned long image_frames(const std::vector<Init> &inits)
{
	unsigned long frames = 0;
	for (const Init &i : inits)
		frames += (std::filesystem::file_size(i.path) + 8191) / 8192;
	return frames;
}

// The kernel as it stands with no init images, measured the same way.
const Usage &baseline()
{
	static Usage u = [] {
		Boot b({});
		if (!b.ready() || !b.wait_for("Kernel console ready", BOOT_BUDGET))
			return Usage{};
		b.run(50'000'000);
		return measure(b);
	}();
	return u;
}

// After the tasks are gone: every slab object is back, and every frame that is not free is held
// by an image or by a slab that was not (yet) returned. Only the allocator's own records
// (magazines and the records of slabs kept outside their frames) may differ in number.
void expect_nothing_leaked(Boot &b, const std::vector<Init> &inits)
{
	// The last address spaces are destroyed by a kernel thread that comes by every 5 s.
	b.run(100'000'000);
	Usage before = baseline();
	ASSERT_GT(before.free_frames, 0u) << "no baseline";
	Usage after = measure(b);
	long slab_frames = 0;
	for (const auto &[name, counts] : before.slabs) {
		ASSERT_TRUE(after.slabs.count(name)) << name;
		if (name != "slab_magazine" && name != "slab_extern") {
			EXPECT_EQ(after.slabs[name].second, counts.second)
			    << "allocated objects of " << name;
		}
		slab_frames += (after.slabs[name].first - counts.first) * before.pages.at(name);
	}
	EXPECT_EQ(static_cast<long>(after.free_frames + image_frames(inits)) + slab_frames,
	    static_cast<long>(before.free_frames));
	EXPECT_EQ(b.cmd("tasks").find("init:"), std::string::npos) << b.cmd("tasks");
}

size_t count_of(const std::string &s, const std::string &what)
{
	size_t n = 0;
	for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
		n++;
	return n;
}

TEST(Uspace, SystemCallsAnswerAsSpecifiedAndBadPointersAreRefused)
{
	std::vector<Init> inits = {{"syscalls", utest("syscalls")}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	ASSERT_TRUE(b.wait_for("utest syscalls: ")) << b.out();
	std::string out = b.out();
	EXPECT_NE(out.find("utest syscalls: all "), std::string::npos) << out;
	EXPECT_EQ(out.find("FAIL "), std::string::npos) << out;
	// What the calls printed: the log texts up to the limit, nothing past it, and the loader's
	// message.
	EXPECT_NE(out.find("syscalls: sys_klog writes this line\n"), std::string::npos);
	EXPECT_NE(out.find("syscalls: klog of 8192 bytes\n"), std::string::npos);
	EXPECT_EQ(out.find("klog of 8193"), std::string::npos);
	EXPECT_EQ(count_of(out, "Cannot spawn loader as none was registered\n"), 1u) << out;
	expect_nothing_leaked(b, inits);
}

TEST(Uspace, ThreadsOfOneTaskRunExitAndKeepTheirIdentifiers)
{
	std::vector<Init> inits = {{"threads", utest("threads")}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	ASSERT_TRUE(b.wait_for("utest threads: ")) << b.out();
	EXPECT_NE(b.out().find("utest threads: all "), std::string::npos) << b.out();
	EXPECT_EQ(b.out().find("FAIL "), std::string::npos) << b.out();
	expect_nothing_leaked(b, inits);
}

TEST(Uspace, AKilledTaskEndsAndItsIdentifierIsGone)
{
	std::vector<Init> inits = {{"victim", utest("victim")}, {"killer", utest("killer")}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	ASSERT_TRUE(b.wait_for("utest killer: ")) << b.out();
	EXPECT_NE(b.out().find("victim: task 2 waiting\n"), std::string::npos) << b.out();
	EXPECT_NE(b.out().find("utest killer: all "), std::string::npos) << b.out();
	b.run(200'000'000);
	EXPECT_EQ(b.out().find("victim: still alive"), std::string::npos) << b.out();
	expect_nothing_leaked(b, inits);
}

TEST(Uspace, ATaskEndsWhileAnotherOfItsThreadsSleepsInTheKernel)
{
	std::vector<Init> inits = {{"sleeper", utest("sleeper")}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	ASSERT_TRUE(b.wait_for("sleeper: ending the task while a thread sleeps\n")) << b.out();
	// The sleep is not interruptible: the thread wakes after 2 s and leaves without returning.
	b.run(200'000'000);
	EXPECT_EQ(b.out().find("back in user space"), std::string::npos) << b.out();
	expect_nothing_leaked(b, inits);
}

// Every user exception: the report with the faulting program counter and the kill message.
struct Fault {
	const char *name;
	std::string message;  // a regular expression
};

const Fault kFaults[] = {
    {"illegal", "illegal_instruction\\."},
    {"privileged", "privileged_opcode\\."},
    {"misaligned", "mem_address_not_aligned\\."},
    {"divzero", "division_by_zero\\."},
    {"noarea", "fast_data_access_mmu_miss, page=0x0000000030000000 \\(asid=[0-9]+\\)\\."},
    {"readonly", "fast_data_access_protection, page=0x0000000000010000 \\(asid=[0-9]+\\)\\."},
    {"fpu", "fp_exception_ieee_754\\."},
    {"privaction", "privileged_action\\."},
    {"noexec", "fast_instruction_access_mmu_miss, address=0x[0-9a-f]{16}\\."},
};

TEST(Uspace, EveryUserExceptionKillsOnlyItsTaskWithTheReport)
{
	std::vector<Init> inits;
	for (const Fault &f : kFaults)
		inits.push_back({f.name, utest(std::string("fault-") + f.name)});
	inits.push_back({"survivor", utest("victim")});
	Boot b(inits);
	REQUIRE_BOOT(b);
	ASSERT_TRUE(b.wait_for("victim: still alive\n")) << b.out();
	std::string out = b.out();
	unsigned long id = 2;
	for (const Fault &f : kFaults) {
		std::smatch m;
		std::string announce =
		    std::string("fault ") + f.name + ": faulting at (0x[0-9a-f]+)\n";
		ASSERT_TRUE(std::regex_search(out, m, std::regex(announce))) << f.name << "\n"
		                                                             << out;
		char pc[32];
		std::snprintf(pc, sizeof(pc), "0x%016lx", std::stoul(m[1].str(), nullptr, 16));
		std::string report = std::string("fault ") + f.name +
		    ": faulting at 0x[0-9a-f]+\nTask init:" + f.name + " \\(" + std::to_string(id) +
		    "\\) killed due to an exception at program counter " + pc +
		    "\\.\nKill message: " + f.message + "\n";
		EXPECT_TRUE(std::regex_search(out, std::regex(report))) << f.name << ": no report\n"
		                                                        << report << "\nin\n"
		                                                        << out;
		id++;
	}
	EXPECT_EQ(out.find("fault: survived"), std::string::npos) << out;
	expect_nothing_leaked(b, inits);
}

TEST(Uspace, SystemCallNumber45KillsTheTask)
{
	std::vector<Init> inits = {{"syscall45", utest("fault-syscall")},
	    {"survivor", utest("victim")}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	ASSERT_TRUE(b.wait_for("victim: still alive\n")) << b.out();
	// The message has no line end of its own.
	EXPECT_NE(b.out().find("fault syscall: calling 45\nTask 2: Unknown syscall 0x2d"),
	    std::string::npos)
	    << b.out();
	EXPECT_EQ(b.out().find("fault: survived"), std::string::npos) << b.out();
	expect_nothing_leaked(b, inits);
}

TEST(Uspace, InitTaskNamesAreCutOrFilledIn)
{
	// The kill report shows the task's name: "init:" and the image's name, cut to 19 bytes, or
	// "<unknown>" for an image with no name.
	std::vector<Init> inits = {{"", utest("fault-illegal")},
	    {"abcdefghijklmnopqrstuvwxyz01234", utest("fault-illegal")}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	ASSERT_TRUE(b.wait_for("Task init:abcdefghijklmn (3) killed")) << b.out();
	EXPECT_NE(b.out().find("Task init:<unknown> (2) killed"), std::string::npos) << b.out();
	expect_nothing_leaked(b, inits);
}

TEST(Uspace, RamDiskIsPublishedBeforeAnyProgramStarts)
{
	// The RAM disk comes after the program in boot order, and the program still finds it.
	std::vector<Init> inits = {{"init", std::string(OUT_DIR) + "/init/init"},
	    {"rd", std::string(OUT_DIR) + "/rd.img"}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	ASSERT_TRUE(b.wait_for("init: done.\n")) << b.out();
	// The disk is the image less its 8 KiB header.
	std::ifstream image(std::string(OUT_DIR) + "/rd.img", std::ios::binary | std::ios::ate);
	ASSERT_TRUE(image) << "no rd.img";
	std::string expected = "init: RAM disk: " +
	    std::to_string((static_cast<uint64_t>(image.tellg()) - 8192) >> 10) + " KiB\n";
	EXPECT_NE(b.out().find(expected), std::string::npos) << b.out();
}

TEST(Uspace, ImagesThatAreNeitherProgramNorRamDiskAreReportedAndSkipped)
{
	// Named per process: several build trees may run their tests at once.
	std::string text =
	    ::testing::TempDir() + "uspace_not_an_image." + std::to_string(getpid()) + ".txt";
	{
		std::ofstream f(text);
		f << "neither an ELF program nor a RAM disk\n";
	}
	std::string rd = std::string(OUT_DIR) + "/rd.img";
	std::vector<Init> inits = {{"text", text}, {"rd", rd}, {"rd2", rd},
	    {"init", std::string(OUT_DIR) + "/init/init"}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	ASSERT_TRUE(b.wait_for("init: done.\n")) << b.out();
	std::string out = b.out();
	EXPECT_NE(out.find("Init binary 0 not used (error 1)\n"), std::string::npos) << out;
	// One RAM disk only: the second is refused and the first stays.
	EXPECT_NE(out.find("Init binary 2 not used (error 2)\n"), std::string::npos) << out;
	EXPECT_EQ(out.find("Init binary 1 not used"), std::string::npos) << out;
	std::ifstream image(rd, std::ios::binary | std::ios::ate);
	ASSERT_TRUE(image) << "no rd.img";
	EXPECT_NE(out.find("init: RAM disk: " +
	              std::to_string((static_cast<uint64_t>(image.tellg()) - 8192) >> 10) +
	              " KiB\n"),
	    std::string::npos)
	    << out;
}

TEST(Uspace, MisalignedImageIsReportedAndLaterImagesStillLoad)
{
	// Real address 0x11000100: in RAM, not on a frame boundary.
	std::vector<Init> inits = {{"odd", utest("fault-illegal"), 0x11000100},
	    {"init", std::string(OUT_DIR) + "/init/init"}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	ASSERT_TRUE(b.wait_for("init: done.\n")) << b.out();
	EXPECT_NE(b.out().find("init[0].addr is not frame aligned\n"), std::string::npos)
	    << b.out();
	EXPECT_EQ(b.out().find("Task init:odd"), std::string::npos) << b.out();
}

TEST(Uspace, LoaderImageIsKeptAndEverySpawnLoadsItAnew)
{
	// The first image with an interpreter becomes the loader and starts no task; a second one
	// is refused (and is no RAM disk either). The spawner, task 2, spawns the loader twice.
	std::vector<Init> inits = {{"loader", utest("loader")}, {"loader2", utest("loader")},
	    {"spawner", utest("spawner")}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	ASSERT_TRUE(b.wait_for("utest spawner: ")) << b.out();
	std::string out = b.out();
	EXPECT_NE(out.find("utest spawner: all "), std::string::npos) << out;
	EXPECT_NE(out.find("Init binary 1 not used (error 1)\n"), std::string::npos) << out;
	EXPECT_EQ(out.find("Init binary 0 not used"), std::string::npos) << out;
	EXPECT_NE(out.find("loader: running as task 3\n"), std::string::npos) << out;
	EXPECT_NE(out.find("loader: running as task 4\n"), std::string::npos) << out;
	EXPECT_EQ(count_of(out, "loader: running"), 2u) << out;
	expect_nothing_leaked(b, inits);
}

TEST(Uspace, DefaultInitProgramGreetsAndTheKernelConsoleFollows)
{
	// The first init program, booted by hand as the README shows (`make run` boots the shell's
	// world instead, which tests/system/userworld checks).
	std::vector<Init> inits = {{"init", std::string(OUT_DIR) + "/init/init"}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	ASSERT_TRUE(b.wait_for("init: done.\n")) << b.out();
	std::string out = b.out();
	EXPECT_NE(out.find("Hello from init, the first user program.\n"), std::string::npos) << out;
	EXPECT_NE(out.find("init: platform: sun4v\n"), std::string::npos) << out;
	EXPECT_NE(out.find("init: task id: 2\n"), std::string::npos) << out;
	// The free memory is most of the 256 MiB the machine has, never the unavailable part.
	std::smatch mem;
	ASSERT_TRUE(std::regex_search(out, mem,
	    std::regex("init: memory: 256 MiB total, ([0-9]+) MiB free\n")))
	    << out;
	EXPECT_GT(std::stoul(mem[1]), 200u) << out;
	EXPECT_LE(std::stoul(mem[1]), 256u) << out;
	EXPECT_EQ(out.find("No init binaries found."), std::string::npos) << out;
	EXPECT_NE(b.cmd("version").find("QUENTAR kernel"), std::string::npos);
	expect_nothing_leaked(b, inits);
}

}  // namespace
