// An interactive session with the kernel console on the machine: keys go in through the
// hypervisor console and the serial-line layer, as a terminal sends them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel_session.h"
#include "run_kernel.h"

namespace console_session {

using systest::BOOT_BUDGET;
// The poller takes one character per 10 ms of virtual time: about 1M instructions each.
using systest::COMMAND_BUDGET;
using systest::PROMPT;

// Terminal key sequences.
const std::string UP = "\x1b[A";
const std::string HOME = "\x1b[H";

using systest::strip_cr;

class Session
{
      public:
	explicit Session(const std::string &image)
	{
		m_ = systest::boot_kernel(image, {.budget = 20'000'000'000ull});
		if (!m_) {
			problem_ = "cannot boot " + image;
			return;
		}
		if (!m_->run_until_output("(press any key to activate)\n", BOOT_BUDGET)) {
			problem_ = "the kernel console did not announce itself";
			return;
		}
		m_->feed_input("\r");
		if (!m_->run_until_output(PROMPT, BOOT_BUDGET)) {
			problem_ = "no first prompt";
			return;
		}
		m_->take_new_output();
	}

	// Empty when the session is up, else why not.
	const std::string &problem() const { return problem_; }
	sun4v::Machine &machine() { return *m_; }

	// Types keys (no Enter of its own); returns what the console echoed once `until` appeared,
	// or "<not seen>" and what came.
	std::string keys(const std::string &bytes, const std::string &until,
	    uint64_t budget = COMMAND_BUDGET)
	{
		m_->feed_input(bytes);
		bool seen = m_->run_until_output(until, budget);
		std::string out = strip_cr(m_->take_new_output());
		return seen ? out : "<not seen>" + out;
	}

	// Types a line and Enter; returns the answer between the echoed line and the next prompt,
	// or
	// "<no prompt>" and what came.
	std::string cmd(const std::string &line, uint64_t budget = COMMAND_BUDGET)
	{
		return systest::console_answer(*m_, line, budget);
	}

      private:
	std::unique_ptr<sun4v::Machine> m_;
	std::string problem_;
};

}  // namespace console_session

#define REQUIRE_SESSION(s) ASSERT_EQ((s).problem(), "")
