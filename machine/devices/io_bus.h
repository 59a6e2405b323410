// The machine's device registers: real address ranges outside RAM, each served by one device,
// and the devices' timed events. The processor reaches it as its IoPort.
#pragma once

#include <cstdint>
#include <vector>

#include "cpu/io_port.h"

namespace sun4v {

class Cpu;

// One device's registers at [base, base + size).
class IoDevice {
 public:
  virtual ~IoDevice();
  virtual uint64_t base() const = 0;
  virtual uint64_t size() const = 0;
  // Accesses inside the range: offset from base, size 1, 2, 4 or 8 and naturally aligned, value
  // in host order. False refuses the access (a data access exception for the guest).
  virtual bool read(Cpu &cpu, uint64_t offset, unsigned size, uint64_t &value) = 0;
  virtual bool write(Cpu &cpu, uint64_t offset, unsigned size, uint64_t value) = 0;
  // The %stick value of its next event, UINT64_MAX for none; run_events runs those due at now.
  virtual uint64_t next_event() const { return UINT64_MAX; }
  virtual void run_events(Cpu &, uint64_t) {}
};

class IoBus : public IoPort {
 public:
  // The device stays owned by the caller and must outlive the bus. Ranges must not overlap
  // RAM or each other (the machine checks that when it builds itself).
  void add(IoDevice &device) { devices_.push_back(&device); }
  // Whether [base, base + size) overlaps a device already on the bus.
  bool overlaps(uint64_t base, uint64_t size) const;

  bool io_contains(uint64_t ra, uint64_t len) const override;
  bool io_read(Cpu &cpu, uint64_t ra, unsigned size, uint64_t &value) override;
  bool io_write(Cpu &cpu, uint64_t ra, unsigned size, uint64_t value) override;
  uint64_t io_next_event() const override;
  void io_run_events(Cpu &cpu, uint64_t now) override;

 private:
  IoDevice *find(uint64_t ra, uint64_t len) const;
  std::vector<IoDevice *> devices_;
};

}  // namespace sun4v
