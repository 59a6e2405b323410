// IPC between user programs on the machine: the client init task calls the first init task
// through its phone 0 with every kind of call, good and bad user buffers, and both report all
// their checks passed; the kernel lives on.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kernel_session.h"
#include "run_kernel.h"

namespace {

std::string utest(const std::string &name)
{
	return "ipc-" + name + "=" + std::string(UTEST_DIR) + "/utest-ipc-" + name;
}

TEST(IpcUser, ClientAndServerProgramsPassEveryCheck)
{
	auto m = systest::boot_kernel(KERNEL_ELF,
	    {.inits = {utest("server"), utest("client")}, .budget = 4'000'000'000ull});
	ASSERT_TRUE(m);
	EXPECT_TRUE(m->run_until_output("utest ipc-client: all", 3'000'000'000ull))
	    << systest::strip_cr(std::string(m->output()));
	EXPECT_TRUE(m->run_until_output("utest ipc-server: all", 500'000'000ull))
	    << systest::strip_cr(std::string(m->output()));
	std::string out = systest::strip_cr(std::string(m->output()));
	EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
	EXPECT_EQ(out.find("panic"), std::string::npos) << out;
}

// The kernel console of a booted machine: the answer to one typed line.
std::string cmd(sun4v::Machine &m, const std::string &line)
{
	return systest::console_command(m, line);
}

TEST(IpcUser, AClientKilledInASynchronousCallEndsOnceTheServerAnswers)
{
	auto m = systest::boot_kernel(KERNEL_ELF,
	    {.inits = {utest("server"), utest("victim")}, .budget = 4'000'000'000ull});
	ASSERT_TRUE(m);
	ASSERT_TRUE(m->run_until_output("ipc-victim: waiting\n", 500'000'000));
	m->feed_input("\r");
	ASSERT_TRUE(m->run_until_output("kconsole> ", 200'000'000));
	std::smatch id;
	std::string tasks = cmd(*m, "tasks");
	ASSERT_TRUE(std::regex_search(tasks, id, std::regex("\n([0-9]+) +init:ipc-victim ")))
	    << tasks;
	EXPECT_EQ(cmd(*m, "kill " + std::string(id[1])), "");
	// The kill ends the call; the dying task hangs up phone 0, the server answers what it held,
	// the task's tear-down collects that answer and the server ends.
	EXPECT_TRUE(m->run_until_output("utest ipc-server: all", 500'000'000));
	m->run_slice(100'000'000);
	EXPECT_EQ(cmd(*m, "tasks").find("init:ipc-"), std::string::npos) << cmd(*m, "tasks");
	// No call record and no private answer box is left: "[alloc ]" of both caches is 0.
	std::string slabs = cmd(*m, "slabs");
	for (const char *cache : {"ipc_call", "ipc_answerbox"}) {
		EXPECT_TRUE(std::regex_search(slabs,
		    std::regex(std::string("\n") + cache +
		        " +[0-9]+ +[0-9]+ +[0-9]+ +[0-9]+ +[0-9]+ +0 ")))
		    << cache << "\n"
		    << slabs;
	}
	std::string out = systest::strip_cr(std::string(m->output()));
	EXPECT_EQ(out.find("ipc-victim: returned"), std::string::npos) << out;
}

// The output so far with its carriage returns taken out.
std::string out_of(sun4v::Machine &m)
{
	return systest::strip_cr(std::string(m.output()));
}

// The kernel console, reached by a key press once the programs have printed `ready`.
void open_console(sun4v::Machine &m)
{
	m.feed_input("\r");
	ASSERT_TRUE(m.run_until_output("kconsole> ", 400'000'000)) << out_of(m);
}

// The id of the running init task named init:NAME.
std::string task_id(sun4v::Machine &m, const std::string &name)
{
	std::smatch id;
	std::string tasks = cmd(m, "tasks");
	if (!std::regex_search(tasks, id, std::regex("\n([0-9]+) +init:" + name + " ")))
		return "<no task " + name + ">";
	return id[1];
}

// Runs until the program's summary line is printed whole.
bool run_until_summary(sun4v::Machine &m, const std::string &program, uint64_t budget)
{
	return m.run_until_output("utest " + program + ": ", budget) &&
	    m.run_until_output(" checks ", 100'000'000) && m.run_until_output("\n", 100'000'000);
}

TEST(IpcUser, EveryCallFormAndKernelMethodFromAClientWrittenWithTheLibrary)
{
	auto m = systest::boot_kernel(KERNEL_ELF,
	    {.inits = {utest("hub"), utest("methods")}, .budget = 6'000'000'000ull});
	ASSERT_TRUE(m);
	EXPECT_TRUE(run_until_summary(*m, "ipc-methods", 5'000'000'000ull)) << out_of(*m);
	std::string out = out_of(*m);
	EXPECT_NE(out.find("utest ipc-methods: all "), std::string::npos) << out;
	EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
	EXPECT_EQ(out.find("panic"), std::string::npos) << out;
}

TEST(IpcUser, AServerKilledWithCallsOutstandingAnswersThemAllHangup)
{
	auto m = systest::boot_kernel(KERNEL_ELF,
	    {.inits = {utest("hub"), utest("orphan")}, .budget = 4'000'000'000ull});
	ASSERT_TRUE(m);
	ASSERT_TRUE(m->run_until_output("ipc-orphan: holding\n", 1'000'000'000ull)) << out_of(*m);
	open_console(*m);
	EXPECT_EQ(cmd(*m, "kill " + task_id(*m, "ipc-hub")), "");
	EXPECT_TRUE(run_until_summary(*m, "ipc-orphan", 1'000'000'000ull)) << out_of(*m);
	std::string out = out_of(*m);
	EXPECT_NE(out.find("utest ipc-orphan: all "), std::string::npos) << out;
	EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
}

TEST(IpcUser, TheReadmesServerAndClientRunAsWritten)
{
	auto m = systest::boot_kernel(KERNEL_ELF,
	    {.inits = {utest("example-server"), utest("example-client")},
	        .budget = 1'000'000'000ull});
	ASSERT_TRUE(m);
	EXPECT_TRUE(m->run_until_output("client: ", 800'000'000ull)) << out_of(*m);
	m->run_slice(10'000'000);
	std::string out = out_of(*m);
	EXPECT_NE(out.find("async: 0 3\n"), std::string::npos) << out;
	EXPECT_NE(out.find("server: hello\n"), std::string::npos) << out;
	EXPECT_NE(out.find("client: done\n"), std::string::npos) << out;
}

// Free frames of zone 0, and per slab cache (slabs, allocated objects, frames per slab).
struct Usage {
	unsigned long free_frames = 0;
	std::map<std::string, std::vector<long>> slabs;
};

Usage measure(sun4v::Machine &m)
{
	// Objects parked in magazines go back to their slabs first.
	(void) cmd(m, "call1 generic/src/mm/slab.o:slab_reclaim 1");
	Usage u;
	std::smatch z;
	std::string zones = cmd(m, "zones");
	if (std::regex_search(zones, z,
	        std::regex("\n0 +0x[0-9a-f]+ +[0-9]+ +A +([0-9]+) +[0-9]+\n")))
		u.free_frames = std::stoul(z[1]);
	std::istringstream slabs(cmd(m, "slabs"));
	std::string line;
	std::getline(slabs, line);
	while (std::getline(slabs, line)) {
		std::istringstream f(line);
		std::string name;
		long size, pages, per, count, cached, alloc;
		if (f >> name >> size >> pages >> per >> count >> cached >> alloc)
			u.slabs[name] = {count, alloc, pages};
	}
	return u;
}

TEST(IpcUser, StressOfThreadsAndTasksKilledMidCallLeavesEveryCallAnsweredOnceAndNothingHeld)
{
	const std::vector<std::string> inits = {utest("hub"), utest("stress-victim"),
	    utest("stress-victim"), utest("stress")};
	// Before: the same kernel with no init task, measured the same way.
	auto base = systest::boot_kernel(KERNEL_ELF, {.budget = 2'000'000'000ull});
	ASSERT_TRUE(base);
	ASSERT_TRUE(base->run_until_output("Kernel console ready", 200'000'000)) << out_of(*base);
	base->run_slice(50'000'000);
	open_console(*base);
	Usage before = measure(*base);
	ASSERT_GT(before.free_frames, 0u) << "no baseline";

	std::vector<std::string> named = {inits[0],
	    "ipc-v1=" + inits[1].substr(inits[1].find('=') + 1),
	    "ipc-v2=" + inits[2].substr(inits[2].find('=') + 1), inits[3]};
	auto m = systest::boot_kernel(KERNEL_ELF, {.inits = named, .budget = 30'000'000'000ull});
	ASSERT_TRUE(m);
	ASSERT_TRUE(run_until_summary(*m, "ipc-stress", 25'000'000'000ull)) << out_of(*m);
	std::string out = out_of(*m);
	EXPECT_NE(out.find("utest ipc-stress: all "), std::string::npos) << out;
	EXPECT_NE(out.find("ipc-stress-victim: running"), std::string::npos) << out;
	std::cout << out.substr(out.find("ipc-stress: ")) << std::flush;
	EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
	EXPECT_EQ(out.find("panic"), std::string::npos) << out;
	open_console(*m);
	std::string hub = task_id(*m, "ipc-hub");
	// The victims are gone; the hub holds no phone that is still connecting, and no call.
	std::string tasks = cmd(*m, "tasks");
	EXPECT_EQ(tasks.find("init:ipc-v"), std::string::npos) << tasks;
	std::string listing = cmd(*m, "ipc " + hub);
	EXPECT_EQ(listing.find("connecting"), std::string::npos) << listing;
	EXPECT_TRUE(std::regex_search(listing,
	    std::regex(
	        " --- incomming calls ---\n --- dispatched calls ---\n --- incoming answers ---\n")))
	    << listing;
	// With the hub killed too, every frame and slab object is back.
	EXPECT_EQ(cmd(*m, "kill " + hub), "");
	m->run_slice(100'000'000);
	EXPECT_EQ(cmd(*m, "tasks").find("init:"), std::string::npos) << cmd(*m, "tasks");
	Usage after = measure(*m);
	unsigned long images = 0;
	for (const std::string &i : named)
		images += (std::filesystem::file_size(i.substr(i.find('=') + 1)) + 8191) / 8192;
	long slab_frames = 0;
	for (const auto &[name, counts] : before.slabs) {
		ASSERT_TRUE(after.slabs.count(name)) << name;
		if (name != "slab_magazine" && name != "slab_extern") {
			EXPECT_EQ(after.slabs[name][1], counts[1])
			    << "allocated objects of " << name;
		}
		slab_frames += (after.slabs[name][0] - counts[0]) * counts[2];
	}
	EXPECT_EQ(static_cast<long>(after.free_frames + images) + slab_frames,
	    static_cast<long>(before.free_frames));
}

}  // namespace
