// The countdown device.
#include "devices/countdown.h"

#include <arch/sun4v/countdown.h>

#include "cpu/cpu.h"

namespace sun4v {

namespace {
constexpr uint64_t kRegisters = 0x14;  // COUNT .. ID
}  // namespace

Countdown::Countdown(uint64_t base, std::function<void(bool)> line) : base_(base), line_(std::move(line)) {}

uint64_t Countdown::size() const { return COUNTDOWN_SIZE; }

uint32_t Countdown::reg(uint64_t offset, uint64_t now) const {
  switch (offset) {
    case COUNTDOWN_COUNT:
      if (!running_) return count_;
      return deadline_ > now ? static_cast<uint32_t>(deadline_ - now) : 0;
    case COUNTDOWN_CONTROL: return (running_ ? COUNTDOWN_CONTROL_RUN : 0) | (ie_ ? COUNTDOWN_CONTROL_IE : 0);
    case COUNTDOWN_STATUS: return expired_ ? COUNTDOWN_STATUS_EXPIRED : 0;
    case COUNTDOWN_EXPIRIES: return expiries_;
    case COUNTDOWN_ID_REG: return COUNTDOWN_ID;
    default: return 0;
  }
}

// A narrower access reaches the bytes of its register; a 64-bit one two registers.
bool Countdown::read(Cpu &cpu, uint64_t offset, unsigned size, uint64_t &value) {
  uint64_t now = cpu.stick();
  value = 0;
  for (unsigned i = 0; i < size; i++) {
    uint64_t at = offset + i;
    uint32_t r = at < kRegisters ? reg(at & ~uint64_t{3}, now) : 0;
    value = value << 8 | ((r >> (8 * (3 - (at & 3)))) & 0xff);
  }
  return true;
}

bool Countdown::write(Cpu &cpu, uint64_t offset, unsigned size, uint64_t value) {
  for (uint64_t word = offset & ~uint64_t{3}; word < offset + size; word += 4) {
    if (word >= kRegisters) break;
    uint32_t v = 0, mask = 0;
    for (unsigned b = 0; b < 4; b++) {
      uint64_t at = word + b;
      if (at < offset || at >= offset + size) continue;
      unsigned from = static_cast<unsigned>(offset + size - 1 - at);  // byte index in value, 0 = lowest
      uint32_t byte = static_cast<uint32_t>((value >> (8 * from)) & 0xff);
      v |= byte << (8 * (3 - b));
      mask |= uint32_t{0xff} << (8 * (3 - b));
    }
    reg_write(cpu, word, v, mask);
  }
  return true;
}

void Countdown::reg_write(Cpu &cpu, uint64_t offset, uint32_t value, uint32_t mask) {
  uint64_t now = cpu.stick();
  uint32_t old = reg(offset, now);
  uint32_t v = (old & ~mask) | (value & mask);
  switch (offset) {
    case COUNTDOWN_COUNT:
      count_ = v;
      if (running_) deadline_ = now + count_;
      break;
    case COUNTDOWN_CONTROL:
      ie_ = v & COUNTDOWN_CONTROL_IE;
      if ((v & COUNTDOWN_CONTROL_RUN) && !running_) {
        running_ = true;
        deadline_ = now + count_;
      } else if (!(v & COUNTDOWN_CONTROL_RUN)) {
        running_ = false;
      }
      break;
    case COUNTDOWN_STATUS:
      if (value & mask & COUNTDOWN_STATUS_EXPIRED) expired_ = false;
      break;
    default: return;
  }
  update_line();
  cpu.io_events_changed();
}

void Countdown::run_events(Cpu &, uint64_t now) {
  if (!running_ || deadline_ > now) return;
  running_ = false;
  expired_ = true;
  expiries_++;
  update_line();
}

void Countdown::update_line() {
  bool level = expired_ && ie_;
  if (level == line_level_) return;
  line_level_ = level;
  if (line_) line_(level);
}

}  // namespace sun4v
