// Booting hostile programs on the machine and reading the kernel's leak accounting.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <initializer_list>
#include <string>
#include <vector>

#include "machine.h"

namespace hostile {

struct Init {
	std::string name;
	std::string path;
};

// What the `counts` command prints, and per slab cache its slabs and frames per slab (`slabs`).
struct Counts {
	std::map<std::string, uint64_t> head;     // frames, tasks, threads, phones, calls, areas
	std::map<std::string, uint64_t> objects;  // per slab cache
	std::map<std::string, long> slabs;
	std::map<std::string, long> pages;
	bool ok = false;
};

class Boot
{
      public:
	// input is typed before the first instruction (the console reads it once it runs);
	// boot_args are the kernel's boot arguments.
	explicit Boot(const std::vector<Init> &inits, const std::string &input = "",
	    const std::string &boot_args = "");
	bool ready() const { return machine_ != nullptr; }
	const std::string &missing() const { return missing_; }
	sun4v::Machine &machine() { return *machine_; }

	std::string out() const;
	bool wait_for(const std::string &text, uint64_t budget);
	void run(uint64_t insns);
	// A command typed into the kernel console, and its answer.
	std::string cmd(const std::string &line);
	// Runs until no init task is listed; false if one still is after the budget.
	bool wait_tasks_gone(uint64_t budget);
	Counts counts();
	bool panicked() const { return out().find("Kernel panic") != std::string::npos; }

      private:
	std::unique_ptr<sun4v::Machine> machine_;
	std::string missing_;
	bool console_ = false;
};

// The counts of a boot without init images.
const Counts &baseline();
// The frames the images take (they stay reserved after their tasks end).
unsigned long image_frames(const std::vector<Init> &inits);
// Differences from the baseline once every task of a run is gone, one line each; empty if none.
std::string leaks(const Counts &after, const std::vector<Init> &inits);

// A copy of the image `from` at path, with the words after its one record that begins with
// `magic` set to `words`; false if it has no such record or cannot be written.
bool write_patched(const std::string &from, const std::string &path, const std::string &magic,
    std::initializer_list<uint64_t> words);

// A copy of the fuzzer image with its parameters, at path; false if the image has no record.
// skip: a bit per kind of call the fuzzer leaves out (its switch's case numbers).
bool write_sysfuzz(const std::string &path, uint64_t seed, uint64_t calls, uint64_t threads,
    uint64_t report, uint64_t skip = 0);

// The supervised world: the naming service, the loader, the fuzzers' supervisor (the image at
// sup) and the RAM disk, which holds the fuzzer.
std::vector<Init> supervised_world(const std::string &sup);
// A copy of the supervisor's image with its parameters; false if the image has no record.
bool write_fuzzsup(const std::string &path, uint64_t seed, uint64_t tasks, uint64_t respawns,
    uint64_t calls);
// The ids of the tasks a `tasks` listing names, but the kernel's.
std::vector<uint64_t> user_tasks(const std::string &listing);
// Kills every user task from the console, round after round; false if some are still there.
bool kill_user_tasks(Boot &b);
// Takes off the objects a RAM disk alone adds to a boot without programs (its sysinfo items,
// kept for good), measured once by a boot of its own; false if that boot failed.
bool without_ram_disk(Counts &after);

// What the fuzzers' calls to their peers came to, from the last "shares:" line of each task:
// per kind (connect, offer, out, in, write, read) the calls sent, accepted and refused, and the
// peer calls served (taken, refused) and passed on.
struct Shares {
	struct Tally {
		uint64_t sent = 0, accepted = 0, refused = 0;
	};
	std::map<std::string, Tally> kinds;
	uint64_t served_ok = 0, served_refused = 0, forwarded = 0;
	unsigned tasks = 0;  // tasks that printed a summary
};
Shares shares(const std::string &out);
// One line: per kind sent/accepted/refused, then served and passed on.
std::string describe(const Shares &s);
// The kinds of peer call that never succeeded or never failed, and what was never served or
// passed on, one line each; empty if the sharing went both ways everywhere.
std::string share_gaps(const Shares &s);

}  // namespace hostile
