// The countdown: a device that counts %stick ticks down to zero and then raises its interrupt,
// with a status register its driver acknowledges. Registers and machine-description node in
// <arch/sun4v/countdown.h>.
#pragma once

#include <cstdint>
#include <functional>

#include "devices/io_bus.h"

namespace sun4v {

class Countdown : public IoDevice {
 public:
  // line(asserted) is told every change of the interrupt line.
  Countdown(uint64_t base, std::function<void(bool asserted)> line);

  uint64_t base() const override { return base_; }
  uint64_t size() const override;
  bool read(Cpu &cpu, uint64_t offset, unsigned size, uint64_t &value) override;
  bool write(Cpu &cpu, uint64_t offset, unsigned size, uint64_t value) override;
  uint64_t next_event() const override { return running_ ? deadline_ : UINT64_MAX; }
  void run_events(Cpu &cpu, uint64_t now) override;

  // The 32-bit register at a register offset, at %stick value now (for tests and dumps).
  uint32_t reg(uint64_t offset, uint64_t now) const;
  bool line() const { return line_level_; }

 private:
  void reg_write(Cpu &cpu, uint64_t offset, uint32_t value, uint32_t mask);
  void update_line();

  uint64_t base_;
  std::function<void(bool)> line_;
  uint32_t count_ = 0;
  bool running_ = false, ie_ = false, expired_ = false;
  uint64_t deadline_ = 0;  // %stick value at which a run ends
  uint32_t expiries_ = 0;
  bool line_level_ = false;
};

}  // namespace sun4v
