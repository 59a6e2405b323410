// An interactive session with the kernel console on the machine: keys go in through the
// hypervisor console and the serial-line layer, as a terminal sends them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "run_kernel.h"

namespace console_session {

constexpr uint64_t BOOT_BUDGET = 200'000'000;
// The poller takes one character per 10 ms of virtual time: about 1M instructions each.
constexpr uint64_t COMMAND_BUDGET = 400'000'000;
const std::string PROMPT = "kconsole> ";

// Terminal key sequences.
const std::string UP = "\x1b[A";
const std::string HOME = "\x1b[H";

using systest::strip_cr;

class Session {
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
  std::string keys(const std::string &bytes, const std::string &until, uint64_t budget = COMMAND_BUDGET)
  {
    m_->feed_input(bytes);
    bool seen = m_->run_until_output(until, budget);
    std::string out = strip_cr(m_->take_new_output());
    return seen ? out : "<not seen>" + out;
  }

  // Types a line and Enter; returns the answer between the echoed line and the next prompt, or
  // "<no prompt>" and what came.
  std::string cmd(const std::string &line, uint64_t budget = COMMAND_BUDGET)
  {
    m_->feed_input(line + "\r");
    bool prompt = m_->run_until_output(PROMPT, budget);
    std::string out = strip_cr(m_->take_new_output());
    if (!prompt)
      return "<no prompt>" + out;
    size_t eol = out.find('\n');
    size_t end = out.rfind(PROMPT);
    if (eol == std::string::npos || end < eol)
      return "";
    return out.substr(eol + 1, end - eol - 1);
  }

 private:
  std::unique_ptr<sun4v::Machine> m_;
  std::string problem_;
};

}  // namespace console_session

#define REQUIRE_SESSION(s) ASSERT_EQ((s).problem(), "")
