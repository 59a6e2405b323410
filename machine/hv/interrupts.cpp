// Device interrupts as the sun4v hypervisor presents them: each source has a sysino, an enable
// bit, a target processor and the state IDLE -> DELIVERED -> (the guest) IDLE; a delivered
// source is one 64-byte entry in the target's device mondo queue, word 0 the sysino.
#include <algorithm>

#include "cpu/cpu.h"
#include "hv/hv_api.h"
#include "hv/hypervisor.h"
#include "mem/ram.h"

namespace sun4v {

using namespace hv;

namespace {
// The sysino of a devino: the device's handle above the six bits of its devino, as Niagara's
// interrupt numbering does.
constexpr unsigned kDevinoBits = 6;
constexpr uint64_t sysino_of(uint64_t devhandle, uint64_t devino) { return devhandle << kDevinoBits | devino; }
// Device mondo head and tail in CpuState::queue (ASI_QUEUE 0x3d0 and 0x3d8).
constexpr unsigned kDevHead = 2, kDevTail = 3;
}  // namespace

void Hypervisor::attach_cpu(Cpu &cpu) { cpus_[cpu.id()] = &cpu; }
void Hypervisor::detach_cpu(Cpu &cpu) { cpus_.erase(cpu.id()); }

uint64_t Hypervisor::add_interrupt_source(uint64_t devhandle, uint64_t devino) {
  uint64_t sysino = sysino_of(devhandle, devino);
  InterruptSource &s = sources_[sysino];
  s = InterruptSource{};
  s.devhandle = devhandle;
  s.devino = devino;
  return sysino;
}

const Hypervisor::InterruptSource *Hypervisor::interrupt_source(uint64_t sysino) const {
  auto it = sources_.find(sysino);
  return it == sources_.end() ? nullptr : &it->second;
}

void Hypervisor::set_interrupt_line(uint64_t sysino, bool asserted) {
  auto it = sources_.find(sysino);
  if (it == sources_.end()) return;
  it->second.line = asserted;
  if (asserted) try_deliver(sysino, it->second);
}

void Hypervisor::try_deliver(uint64_t sysino, InterruptSource &src) {
  if (!src.enabled || !src.line || src.state == INTR_DELIVERED) return;
  auto cpu_it = cpus_.find(static_cast<unsigned>(src.target));
  Queue q = queue(static_cast<unsigned>(src.target), QUEUE_DEV_MONDO);
  if (cpu_it == cpus_.end() || q.entries == 0) {
    src.state = INTR_RECEIVED;  // waits for a queue
    return;
  }
  Cpu &cpu = *cpu_it->second;
  uint64_t bytes = q.entries * QUEUE_ENTRY_SIZE;
  uint64_t head = cpu.st.queue[kDevHead] % bytes, tail = cpu.st.queue[kDevTail] % bytes;
  uint64_t next = (tail + QUEUE_ENTRY_SIZE) % bytes;
  if (next == head) {
    src.state = INTR_RECEIVED;  // full: the queue holds one entry less than its size
    return;
  }
  uint8_t entry[QUEUE_ENTRY_SIZE] = {};
  Ram::store_be<uint64_t>(entry, sysino);
  ram_.write_bytes(q.base + tail, entry, sizeof entry);
  cpu.st.queue[kDevTail] = next;
  src.state = INTR_DELIVERED;
  src.delivered++;
  cpu.interrupts_changed();  // the dev_mondo trap is taken once PSTATE.IE allows
}

void Hypervisor::retry_received(unsigned cpu) {
  for (auto &[sysino, src] : sources_)
    if (src.target == cpu && src.state == INTR_RECEIVED) try_deliver(sysino, src);
}

// ---- The calls ----

uint64_t Hypervisor::intr_devino2sysino(Cpu &, Call &c) {
  uint64_t devhandle = c.a[0], devino = c.a[1];
  c.result(0);
  if (devino >> kDevinoBits || devhandle >> (64 - kDevinoBits)) return HV_EINVAL;
  uint64_t sysino = sysino_of(devhandle, devino);
  if (!sources_.count(sysino)) return HV_EINVAL;
  c.result(sysino);
  return HV_EOK;
}

uint64_t Hypervisor::intr_getenabled(Cpu &, Call &c) {
  c.result(0);
  const InterruptSource *s = interrupt_source(c.a[0]);
  if (!s) return HV_ENOINTR;
  c.result(s->enabled ? INTR_ENABLED : INTR_DISABLED);
  return HV_EOK;
}

uint64_t Hypervisor::intr_setenabled(Cpu &, Call &c) {
  auto it = sources_.find(c.a[0]);
  if (it == sources_.end()) return HV_ENOINTR;
  if (c.a[1] != INTR_ENABLED && c.a[1] != INTR_DISABLED) return HV_EINVAL;
  it->second.enabled = c.a[1] == INTR_ENABLED;
  try_deliver(it->first, it->second);
  return HV_EOK;
}

uint64_t Hypervisor::intr_getstate(Cpu &, Call &c) {
  c.result(0);
  const InterruptSource *s = interrupt_source(c.a[0]);
  if (!s) return HV_ENOINTR;
  c.result(s->state);
  return HV_EOK;
}

uint64_t Hypervisor::intr_setstate(Cpu &, Call &c) {
  auto it = sources_.find(c.a[0]);
  if (it == sources_.end()) return HV_ENOINTR;
  if (c.a[1] > INTR_DELIVERED) return HV_EINVAL;
  it->second.state = c.a[1];
  // A level source still asserted when it is set idle comes again at once.
  if (c.a[1] == INTR_IDLE) try_deliver(it->first, it->second);
  return HV_EOK;
}

uint64_t Hypervisor::intr_gettarget(Cpu &, Call &c) {
  c.result(0);
  const InterruptSource *s = interrupt_source(c.a[0]);
  if (!s) return HV_ENOINTR;
  c.result(s->target);
  return HV_EOK;
}

uint64_t Hypervisor::intr_settarget(Cpu &, Call &c) {
  auto it = sources_.find(c.a[0]);
  if (it == sources_.end()) return HV_ENOINTR;
  if (!cpus_.count(static_cast<unsigned>(c.a[1])) || c.a[1] > UINT32_MAX) return HV_ENOCPU;
  it->second.target = c.a[1];
  try_deliver(it->first, it->second);
  return HV_EOK;
}

}  // namespace sun4v
