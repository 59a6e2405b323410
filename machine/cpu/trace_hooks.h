// Observation points for traces and the debugger; setting any makes the processor step instruction by instruction.
#pragma once

#include <cstdint>

namespace sun4v {

class Cpu;

struct TraceHooks {
  virtual ~TraceHooks();
  // Before the instruction at pc executes.
  virtual void on_insn(Cpu &, uint64_t pc, uint32_t word) { (void)pc, (void)word; }
  // After a trap was delivered: tt, and the trap level it runs at.
  virtual void on_trap(Cpu &, unsigned tt, unsigned new_tl) { (void)tt, (void)new_tl; }
  // Before DONE or RETRY returns from the trap level tl (>= 1).
  virtual void on_done_retry(Cpu &, unsigned tl, bool retry) { (void)tl, (void)retry; }
  // MMU events: "map", "map-perm", "unmap", "demap-page", "demap-ctx", "demap-all", "tsb-fill",
  // "evict", "miss", "fault" with the virtual and real address (ra 0 when none) and context (-1 n/a).
  virtual void on_mmu(Cpu &, const char *what, uint64_t va, uint64_t ra, int ctx) {
    (void)what, (void)va, (void)ra, (void)ctx;
  }
};

}  // namespace sun4v
