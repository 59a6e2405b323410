// Address decoding of the device registers, and the devices' timed events.
#include "devices/io_bus.h"

#include <algorithm>

namespace sun4v {

IoDevice::~IoDevice() = default;

IoDevice *IoBus::find(uint64_t ra, uint64_t len) const {
  for (IoDevice *d : devices_)
    if (ra >= d->base() && len <= d->size() && ra - d->base() <= d->size() - len) return d;
  return nullptr;
}

bool IoBus::overlaps(uint64_t base, uint64_t size) const {
  for (IoDevice *d : devices_)
    if (base < d->base() + d->size() && d->base() < base + size) return true;
  return false;
}

bool IoBus::io_contains(uint64_t ra, uint64_t len) const { return find(ra, len) != nullptr; }

bool IoBus::io_read(Cpu &cpu, uint64_t ra, unsigned size, uint64_t &value) {
  IoDevice *d = find(ra, size);
  return d && !(ra & (size - 1)) && d->read(cpu, ra - d->base(), size, value);
}

bool IoBus::io_write(Cpu &cpu, uint64_t ra, unsigned size, uint64_t value) {
  IoDevice *d = find(ra, size);
  return d && !(ra & (size - 1)) && d->write(cpu, ra - d->base(), size, value);
}

uint64_t IoBus::io_next_event() const {
  uint64_t next = UINT64_MAX;
  for (IoDevice *d : devices_) next = std::min(next, d->next_event());
  return next;
}

void IoBus::io_run_events(Cpu &cpu, uint64_t now) {
  for (IoDevice *d : devices_)
    if (d->next_event() <= now) d->run_events(cpu, now);
}

}  // namespace sun4v
