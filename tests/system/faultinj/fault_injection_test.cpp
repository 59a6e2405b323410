// The user test programs while allocations fail: each set of programs the system tests boot is
// booted again with fault injection on from the boot arguments. The programs may fail their own
// checks; the kernel must not panic, its console must answer, every task must end (killed from
// the console if its partner failed and it waits on), and once they are gone every count is
// back where a boot without programs has it.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../hostile/hostile_boot.h"

namespace {

using hostile::Boot;
using hostile::Init;

// Every 5th frame, 3rd heap and 4th slab allocation that may fail fails.
const std::string INJECT = "inject=frame:5,heap:3,slab:4";
constexpr uint64_t BOOT_BUDGET = 300'000'000;
// The programs' own run; what is left after it is killed.
constexpr uint64_t RUN_BUDGET = 1'500'000'000ull;
constexpr uint64_t KILL_BUDGET = 2'000'000'000ull;

std::string prog(const char *dir, const std::string &file)
{
	return std::string(dir) + "/" + file;
}

Init uspace(const std::string &name, const std::string &file)
{
	return {name, prog(USPACE_DIR, "utest-" + file)};
}
Init ipc(const std::string &name)
{
	return {"ipc-" + name, prog(IPC_DIR, "utest-ipc-" + name)};
}
Init futex(const std::string &name, const std::string &file)
{
	return {name, prog(FUTEX_DIR, "utest-" + file)};
}
Init udebug(const std::string &name)
{
	return {name, prog(UDEBUG_DIR, "udtest-" + name)};
}

struct Suite {
	const char *name;
	std::vector<Init> inits;
	// Programs that end on their own, errors or not; the others may wait for a partner or
	// serve for ever and are killed.
	std::vector<std::string> ending = {};
};

std::vector<Init> uspace_faults()
{
	std::vector<Init> inits;
	for (const char *f : {"illegal", "privileged", "misaligned", "divzero", "noarea",
	         "readonly", "fpu", "privaction", "syscall"})
		inits.push_back(uspace(f, std::string("fault-") + f));
	inits.push_back(uspace("survivor", "victim"));
	return inits;
}

std::vector<Init> ddi_all()
{
	std::vector<Init> inits;
	for (int caps : {15, 14, 13, 11, 9, 2, 1, 0})
		inits.push_back(futex("ddi" + std::to_string(caps), "ddi-" + std::to_string(caps)));
	return inits;
}

const std::vector<Suite> &suites()
{
	static const std::vector<Suite> all = {
	    {"uspace_syscalls", {uspace("syscalls", "syscalls")}},
	    {"uspace_threads", {uspace("threads", "threads")}},
	    {"uspace_killer", {uspace("victim", "victim"), uspace("killer", "killer")}},
	    {"uspace_sleeper", {uspace("sleeper", "sleeper")}},
	    {"uspace_faults", uspace_faults()},
	    {"uspace_loader",
	        {uspace("loader", "loader"), uspace("loader2", "loader"),
	            uspace("spawner", "spawner")}},
	    {"ipc_client_server", {ipc("server"), ipc("client")}},
	    {"ipc_victim", {ipc("server"), ipc("victim")}},
	    {"ipc_methods", {ipc("hub"), ipc("methods")}},
	    {"ipc_orphan", {ipc("hub"), ipc("orphan")}},
	    {"ipc_example", {ipc("example-server"), ipc("example-client")}},
	    // The stress program kills its victims and ends whatever its threads and calls were
	    // refused; the hub serves until it is killed.
	    {"ipc_stress",
	        {ipc("hub"), {"ipc-v1", prog(IPC_DIR, "utest-ipc-stress-victim")},
	            {"ipc-v2", prog(IPC_DIR, "utest-ipc-stress-victim")}, ipc("stress")},
	        {"ipc-stress", "ipc-v1", "ipc-v2"}},
	    {"futex", {futex("futex", "futex")}},
	    {"futex_limit", {futex("futex_limit", "futex_limit")}},
	    {"futex_killer",
	        {futex("futex_victim", "futex_victim"), futex("futex_killer", "futex_killer")}},
	    {"futex_share",
	        {futex("share0", "share0"), futex("share1", "share1"),
	            {"rd", std::string(OUT_DIR) + "/rd.img"}}},
	    {"futex_stats", {futex("stats", "stats")}},
	    {"futex_ddi", ddi_all()},
	    {"futex_ring", {futex("ring", "ring")}},
	    {"udebug_events", {udebug("events-a"), udebug("events-b")}},
	    {"udebug_kbox", {udebug("target"), udebug("kbox")}},
	    {"udebug_debugger", {udebug("debugger"), udebug("dtarget")}},
	    {"udebug_quits", {udebug("dbg-quits"), udebug("dtarget")}},
	    {"udebug_kills", {udebug("dbg-kills"), udebug("dtarget")}},
	    {"udebug_faults", {udebug("watcher"), udebug("faulter-a"), udebug("faulter-b")}},
	    {"udebug_threads", {udebug("dbg-threads"), udebug("spawner")}},
	    {"udebug_irq", {udebug("irq-a"), udebug("irq-b")}},
	};
	return all;
}

// The ids of the init tasks the `tasks` listing shows.
std::vector<std::string> init_task_ids(const std::string &listing)
{
	std::vector<std::string> ids;
	std::istringstream lines(listing);
	std::string line;
	std::regex row("^([0-9]+) +init:");
	while (std::getline(lines, line)) {
		std::smatch m;
		if (std::regex_search(line, m, row))
			ids.push_back(m[1]);
	}
	return ids;
}

// The failures injected so far, over every kind.
uint64_t injected(const std::string &listing)
{
	uint64_t n = 0;
	std::regex failed("failed ([0-9]+)");
	for (std::sregex_iterator it(listing.begin(), listing.end(), failed), end; it != end; ++it)
		n += std::stoull((*it)[1]);
	return n;
}

void PrintTo(const Suite &s, std::ostream *os)
{
	*os << s.name;
}

// The frames a run holds once its tasks are gone, beyond its images and the slabs' frames: a
// run without injection holds none, and so must a run with it.
long held_frames(const hostile::Counts &after, const std::vector<Init> &inits)
{
	const hostile::Counts &before = hostile::baseline();
	long slab_frames = 0;
	for (const auto &[name, slabs] : before.slabs)
		if (after.slabs.count(name))
			slab_frames += (after.slabs.at(name) - slabs) * before.pages.at(name);
	return static_cast<long>(before.head.at("frames")) -
	    static_cast<long>(after.head.at("frames") + hostile::image_frames(inits)) - slab_frames;
}

// Every count after the run against the same programs' run without injection: the same tasks,
// threads, phones, calls, areas and slab objects, and no frame held by either.
std::string differences(const hostile::Counts &clean, const hostile::Counts &after,
    const std::vector<Init> &inits)
{
	if (!clean.ok || !after.ok || !hostile::baseline().ok)
		return "no counts\n";
	std::ostringstream d;
	for (const auto &[key, value] : clean.head)
		if (key != "frames" && after.head.at(key) != value)
			d << key << ": " << value << " without injection, " << after.head.at(key)
			  << " with it\n";
	for (const auto &[name, objects] : clean.objects) {
		if (name == "slab_magazine" || name == "slab_extern")
			continue;
		if (!after.objects.count(name) || after.objects.at(name) != objects)
			d << name << ": " << objects << " objects without injection, "
			  << (after.objects.count(name) ? after.objects.at(name) : 0)
			  << " with it\n";
	}
	long clean_held = held_frames(clean, inits), held = held_frames(after, inits);
	if (clean_held != 0 || held != 0)
		d << "frames held: " << clean_held << " without injection, " << held
		  << " with it\n";
	return d.str();
}

// The programs run their course; those still waiting for a partner that failed are killed, and
// must end. Returns the task listing they were killed from (empty if none was).
std::string run_to_end(Boot &b)
{
	std::string left;
	if (!b.wait_tasks_gone(RUN_BUDGET)) {
		left = b.cmd("tasks");
		for (const std::string &id : init_task_ids(left))
			b.cmd("kill " + id);
		EXPECT_TRUE(b.wait_tasks_gone(KILL_BUDGET))
		    << "tasks that do not end when killed:\n"
		    << b.cmd("tasks") << b.out();
	}
	return left;
}

// The programs of the suite that had to be killed, though they end on their own.
std::string killed_enders(const Suite &s, const std::string &left)
{
	std::string killed;
	for (const std::string &name : s.ending)
		if (left.find(" init:" + name + " ") != std::string::npos)
			killed += name + " ";
	return killed;
}

// The programs once without injection, then with inject (announced as announce): the kernel
// lives, answers, and holds nothing more than after the first run.
void expect_healthy_under(const Suite &s, const std::string &inject, const std::string &announce)
{
	hostile::Counts clean;
	{
		Boot b(s.inits);
		ASSERT_TRUE(b.ready()) << "not built: " << b.missing();
		std::string left = run_to_end(b);
		ASSERT_FALSE(b.panicked()) << b.out();
		EXPECT_EQ(killed_enders(s, left), "") << left << b.out();
		b.run(100'000'000);
		clean = b.counts();
		ASSERT_TRUE(clean.ok) << b.out();
	}

	Boot b(s.inits, "", inject);
	ASSERT_TRUE(b.ready()) << "not built: " << b.missing();
	ASSERT_TRUE(b.wait_for(announce, BOOT_BUDGET)) << b.out();
	std::string left = run_to_end(b);
	ASSERT_FALSE(b.panicked()) << b.out();
	EXPECT_EQ(killed_enders(s, left), "") << "still running after the budget:\n"
	                                      << left << b.out();
	EXPECT_NE(b.cmd("version").find("QUENTAR"), std::string::npos) << b.out();

	std::string listing = b.cmd("inject");
	EXPECT_GT(injected(listing), 0u) << listing;
	EXPECT_NE(b.cmd("inject off").find("Fault injection off."), std::string::npos);
	// The last address spaces go with a kernel thread that comes by every 5 s.
	b.run(100'000'000);
	EXPECT_EQ(differences(clean, b.counts(), s.inits), "")
	    << "injected: " << listing << "killed from:\n"
	    << left << b.out();
	EXPECT_FALSE(b.panicked()) << b.out();
}

class FaultInjection : public ::testing::TestWithParam<Suite>
{
};

TEST_P(FaultInjection, ProgramsSeeErrorsTheKernelNeitherPanicsNorLeaks)
{
	expect_healthy_under(GetParam(), INJECT,
	    "Fault injection on: frame every 5, heap every 3, slab every 4.\n");
}

// Every heap request that may fail failing: the page hash's insert, which waits a shortage out,
// once spun for good on them, so the program's first page fault never ended and neither did its
// task when it was killed.
TEST(FaultInjectionEveryTime, APageFaultStillEndsAndAKilledTaskWithIt)
{
	expect_healthy_under({"uspace_syscalls", {uspace("syscalls", "syscalls")}}, "inject=heap:1",
	    "Fault injection on: frame every 0, heap every 1, slab every 0.\n");
}

INSTANTIATE_TEST_SUITE_P(UserTestPrograms, FaultInjection, ::testing::ValuesIn(suites()),
    [](const ::testing::TestParamInfo<Suite> &row) { return std::string(row.param.name); });

// A value the kernel does not understand leaves injection off and says why.
TEST(FaultInjectionBootArgument, ABadValueLeavesInjectionOff)
{
	Boot b({}, "", "quiet inject=frame:x");
	ASSERT_TRUE(b.ready()) << "not built: " << b.missing();
	ASSERT_TRUE(b.wait_for("Kernel console ready", BOOT_BUDGET)) << b.out();
	EXPECT_NE(b.out().find("Boot argument inject=frame:x not understood (N, or "
	                       "frame:N,heap:N,slab:N); fault injection stays off.\n"),
	    std::string::npos)
	    << b.out();
	std::string listing = b.cmd("inject");
	EXPECT_NE(listing.find("frame every 0, failed 0"), std::string::npos) << listing;
	EXPECT_NE(listing.find("slab every 0, failed 0"), std::string::npos) << listing;
}

// Without the boot argument nothing is injected: the default boot prints nothing of it.
TEST(FaultInjectionBootArgument, OffByDefaultAndOnForEveryKindWithOneCount)
{
	{
		Boot b({});
		ASSERT_TRUE(b.ready()) << "not built: " << b.missing();
		ASSERT_TRUE(b.wait_for("Kernel console ready", BOOT_BUDGET)) << b.out();
		EXPECT_EQ(b.out().find("Fault injection"), std::string::npos) << b.out();
		EXPECT_NE(b.cmd("inject").find("heap every 0, failed 0"), std::string::npos);
	}
	Boot b({}, "", "inject=7");
	ASSERT_TRUE(b.ready());
	ASSERT_TRUE(b.wait_for("Kernel console ready", BOOT_BUDGET)) << b.out();
	EXPECT_NE(b.out().find("Fault injection on: frame every 7, heap every 7, slab every 7.\n"),
	    std::string::npos)
	    << b.out();
	std::string listing = b.cmd("inject");
	for (const char *kind : {"frame every 7,", "heap every 7,", "slab every 7,"})
		EXPECT_NE(listing.find(kind), std::string::npos) << listing;
}

}  // namespace
