// The processor's door to devices: real addresses outside RAM, and the devices' timed events.
#pragma once

#include <cstdint>

namespace sun4v {

class Cpu;

struct IoPort {
  virtual ~IoPort();
  // Whether [ra, ra + len) lies inside one device's registers (the MMU and the hypervisor accept
  // translations there).
  virtual bool io_contains(uint64_t ra, uint64_t len) const = 0;
  // A register access of size 1, 2, 4 or 8 bytes, naturally aligned, value in host order: false
  // when no device answers there (the processor raises a data access exception).
  virtual bool io_read(Cpu &cpu, uint64_t ra, unsigned size, uint64_t &value) = 0;
  virtual bool io_write(Cpu &cpu, uint64_t ra, unsigned size, uint64_t value) = 0;
  // The %stick value of the devices' next event (UINT64_MAX: none); Cpu::io_events_changed() tells
  // the processor when it moves.
  virtual uint64_t io_next_event() const = 0;
  // Runs the events due at %stick value now.
  virtual void io_run_events(Cpu &cpu, uint64_t now) = 0;
};

}  // namespace sun4v
