// Futexes, statistics and the device-driver calls from user space: test programs run as init
// tasks make the real system calls; tasks that die holding futexes, areas and capabilities leave
// the kernel's memory as it was.
#include <gtest/gtest.h>

#include <filesystem>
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
			if (!std::filesystem::exists(i.path)) {
				ready_ = false;
				missing_ += i.path + " ";
			}
			o.inits.push_back({i.name, i.path, std::nullopt});
		}
		if (!std::filesystem::exists(KERNEL_ELF)) {
			ready_ = false;
			missing_ += KERNEL_ELF;
		}
		if (ready_)
			m_ = std::make_unique<sun4v::Machine>(o);
	}

	bool ready() const { return ready_; }
	const std::string &missing() const { return missing_; }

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

	void run(uint64_t insns)
	{
		uint64_t end = m_->instructions() + insns;
		while (!m_->stopped() && m_->instructions() < end)
			m_->run_slice(1'000'000);
	}

	std::string out() const { return strip_cr(std::string(m_->output())); }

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
	bool ready_ = true;
	std::string missing_;
	bool console_ = false;
};

#define REQUIRE_BOOT(b) ASSERT_TRUE((b).ready()) << "not built: " << (b).missing()

// Free frames, and per slab cache its slabs and allocated objects.
struct Usage {
	unsigned long free_frames = 0;
	std::map<std::string, std::pair<long, long>> slabs;
	std::map<std::string, long> pages;
};

Usage measure(Boot &b)
{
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

// The kernel with only the given images that stay in use (a RAM disk), measured the same way.
const Usage &baseline(const std::vector<Init> &kept)
{
	static std::map<std::string, Usage> cache;
	std::string key;
	for (const Init &i : kept)
		key += i.path + ";";
	auto it = cache.find(key);
	if (it != cache.end())
		return it->second;
	Usage u;
	Boot b(kept);
	if (b.ready() && b.wait_for("Kernel console ready", BOOT_BUDGET)) {
		b.run(50'000'000);
		u = measure(b);
	}
	return cache[key] = u;
}

// After the tasks are gone every slab object is back and every frame not free is held by an
// image or by a slab not yet returned.
void expect_nothing_leaked(Boot &b, const std::vector<Init> &programs,
    const std::vector<Init> &kept = {})
{
	b.run(100'000'000);
	Usage before = baseline(kept);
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
	EXPECT_EQ(static_cast<long>(after.free_frames + image_frames(programs)) + slab_frames,
	    static_cast<long>(before.free_frames));
	EXPECT_EQ(b.cmd("tasks").find("init:"), std::string::npos) << b.cmd("tasks");
}

// Runs the programs until each has printed its summary; all checks must pass.
void expect_passed(Boot &b, const std::vector<std::string> &programs)
{
	for (const std::string &p : programs) {
		ASSERT_TRUE(b.wait_for("utest " + p + ": ")) << p << "\n" << b.out();
		// The kernel may be stopped halfway through the line: wait for its end too.
		size_t at = b.out().find("utest " + p + ": ");
		for (int slice = 0; slice < 100 && b.out().find('\n', at) == std::string::npos;
		     slice++)
			b.run(1'000'000);
		EXPECT_NE(b.out().find("utest " + p + ": all "), std::string::npos) << b.out();
	}
	EXPECT_EQ(b.out().find("FAIL "), std::string::npos) << b.out();
}

TEST(Futex, SleepsWakeUpsBadAddressesAndTheRuntimeLocks)
{
	std::vector<Init> inits = {{"futex", utest("futex")}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	expect_passed(b, {"futex"});
	expect_nothing_leaked(b, inits);
}

TEST(Futex, ATaskReferencesAtMost4096Futexes)
{
	std::vector<Init> inits = {{"futex_limit", utest("futex_limit")}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	expect_passed(b, {"futex_limit"});
	// Its 4096 futexes and their frame references all go with it.
	expect_nothing_leaked(b, inits);
}

TEST(Futex, TwoTasksMeetAtOneFutexThroughSharedFrames)
{
	std::vector<Init> programs = {{"share0", utest("share0")}, {"share1", utest("share1")}};
	std::vector<Init> rd = {{"rd", std::string(OUT_DIR) + "/rd.img"}};
	std::vector<Init> inits = programs;
	inits.insert(inits.end(), rd.begin(), rd.end());
	Boot b(inits);
	REQUIRE_BOOT(b);
	expect_passed(b, {"share0", "share1"});
	expect_nothing_leaked(b, programs, rd);
}

TEST(Futex, AKilledTaskWithThreadsAsleepOnFutexesEndsAndGivesEverythingBack)
{
	std::vector<Init> inits = {{"futex_victim", utest("futex_victim")},
	    {"futex_killer", utest("futex_killer")}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	ASSERT_TRUE(b.wait_for("futex_victim: task 2 asleep\n")) << b.out();
	expect_passed(b, {"futex_killer"});
	b.run(100'000'000);
	EXPECT_EQ(b.out().find("back in user space"), std::string::npos) << b.out();
	expect_nothing_leaked(b, inits);
}

TEST(Stats, RecordsMatchWhatTheProgramKnowsOfItself)
{
	std::vector<Init> inits = {{"stats", utest("stats")}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	expect_passed(b, {"stats"});
	expect_nothing_leaked(b, inits);
}

TEST(Ddi, CapabilityAndMappingAnswersForEachSetOfCapabilities)
{
	std::vector<Init> inits;
	std::vector<std::string> programs;
	for (int caps : {15, 14, 13, 11, 9, 2, 1, 0}) {
		inits.push_back(
		    {"ddi" + std::to_string(caps), utest("ddi-" + std::to_string(caps))});
		char name[8];
		std::snprintf(name, sizeof(name), "ddi-%02d", caps);
		programs.push_back(name);
	}
	Boot b(inits);
	REQUIRE_BOOT(b);
	expect_passed(b, programs);
	expect_nothing_leaked(b, inits);
}

TEST(Ddi, AnUnprivilegedMappingOfTheUptimePageIsReadOnly)
{
	std::vector<Init> inits = {{"rowrite", utest("ddi-rowrite")}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	ASSERT_TRUE(b.wait_for("Kill message: ")) << b.out();
	std::string out = b.out();
	EXPECT_NE(out.find("rowrite: mapped 0, reads the clock\n"), std::string::npos) << out;
	EXPECT_TRUE(std::regex_search(out,
	    std::regex("Task init:rowrite \\(2\\) killed due to an exception at program counter "
	               "0x[0-9a-f]+\\.\nKill message: fast_data_access_protection, "
	               "page=0x0000000060000000")))
	    << out;
	EXPECT_EQ(out.find("survived"), std::string::npos) << out;
	expect_nothing_leaked(b, inits);
}

TEST(Ddi, APrivilegedTaskWritesThroughTheConsoleOutputRing)
{
	std::vector<Init> inits = {{"ring", utest("ring")}};
	Boot b(inits);
	REQUIRE_BOOT(b);
	expect_passed(b, {"ring"});
	EXPECT_NE(b.out().find("ring: this line went through the output ring\n"), std::string::npos)
	    << b.out();
	expect_nothing_leaked(b, inits);
}

}  // namespace
