// A kernel booted with user programs as init tasks, driven from a system test: run it until the
// console shows a text, type kernel-console commands, and measure what the kernel holds so a
// test can tell that dead tasks gave everything back.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "machine.h"

namespace systest {

inline constexpr uint64_t BOOT_BUDGET = 200'000'000;
inline constexpr uint64_t RUN_BUDGET = 3'000'000'000ull;
inline constexpr uint64_t COMMAND_BUDGET = 400'000'000;
inline const std::string PROMPT = "kconsole> ";

// One init image: its task name, its file and where it is loaded (the kernel's choice if none).
struct Init {
	std::string name;
	std::string path;
	std::optional<uint64_t> addr = std::nullopt;
};

// One boot with the given init images; the kernel console is reached by a key press.
class KernelSession
{
      public:
	explicit KernelSession(const std::vector<Init> &inits);

	// The images and the kernel exist (a missing one fails the test: see REQUIRE_BOOT).
	bool ready() const { return ready_; }
	const std::string &missing() const { return missing_; }
	sun4v::Machine &machine() { return *m_; }

	// Runs until everything printed so far contains text.
	bool wait_for(const std::string &text, uint64_t budget = RUN_BUDGET);
	// Lets the machine run on; mostly idle time, which the virtual clock leaps through.
	void run(uint64_t insns);
	// Everything the console printed, without its carriage returns.
	std::string out() const;
	// Types a command into the kernel console (activating it first) and returns its answer.
	std::string cmd(const std::string &line);
	// Types a line into the kernel console (activating it first) without waiting for its
	// answer.
	bool type(const std::string &line);
	// Types a command into the kernel console (activating it first) and returns all it printed
	// up to the next prompt, its echo included.
	std::string transcript(const std::string &line);

      private:
	// A key press brings up the kernel console, once.
	bool activate();

	std::unique_ptr<sun4v::Machine> m_;
	bool ready_ = true;
	std::string missing_;
	bool console_ = false;
};

using Boot = KernelSession;

// Types line and Enter into an active kernel console; returns the answer after the echoed line
// (a prompt may come before it) up to the next prompt, or "<no prompt>".
std::string console_command(sun4v::Machine &m, const std::string &line);

// Types line and Enter into an active kernel console; returns the answer between the echoed line
// and the next prompt, or "<no prompt>" and what came if no prompt came within budget.
std::string console_answer(sun4v::Machine &m, const std::string &line,
    uint64_t budget = COMMAND_BUDGET);

#define REQUIRE_BOOT(b) ASSERT_TRUE((b).ready()) << "not built: " << (b).missing()

// What the kernel holds: free frames, and per slab cache its slabs and allocated objects.
struct Usage {
	unsigned long free_frames = 0;
	std::map<std::string, std::pair<long, long>> slabs;  // name -> (slabs, allocated objects)
	std::map<std::string, long> pages;                   // name -> frames per slab
};

// Returns the magazines' objects to their slabs, then reads `zones` and `slabs`.
Usage usage(KernelSession &b);

// Frames the images of inits take.
unsigned long image_frames(const std::vector<Init> &inits);

// The kernel with only the given images that stay in use (a RAM disk), measured the same way;
// measured once per set of images.
const Usage &baseline(const std::vector<Init> &kept = {});

// After the tasks of programs are gone: every slab object is back, and every frame that is not
// free is held by an image of programs or by a slab that was not (yet) returned. Only the
// allocator's own records (magazines and the records of slabs kept outside their frames) may
// differ in number. Names what differs from the baseline.
void expect_nothing_leaked(KernelSession &b, const std::vector<Init> &programs,
    const std::vector<Init> &kept = {});

}  // namespace systest
