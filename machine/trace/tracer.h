// --trace=insn,trap,hcall,mmu: one line per event, with symbol names from the kernel ELF.
#pragma once

#include <cstdio>
#include <string>

#include "cpu/trace_hooks.h"

namespace sun4v {

class Symbols;
class Disassembler;
struct HcallTrace;

// The architectural name of a trap type ("fast_data_access_MMU_miss", "trap_instruction 0x10").
std::string trap_name(unsigned tt);

class Tracer : public TraceHooks {
 public:
  Tracer(std::FILE *out, const Symbols &syms, const Disassembler &dis, bool insn, bool trap, bool mmu)
      : out_(out), syms_(syms), dis_(dis), insn_(insn), trap_(trap), mmu_(mmu) {}
  void on_insn(Cpu &, uint64_t pc, uint32_t word) override;
  void on_trap(Cpu &, unsigned tt, unsigned new_tl) override;
  void on_mmu(Cpu &, const char *what, uint64_t va, uint64_t ra, int ctx) override;
  void on_hcall(Cpu &, const HcallTrace &t);

 private:
  std::FILE *out_;
  const Symbols &syms_;
  const Disassembler &dis_;
  bool insn_, trap_, mmu_;
};

// Registers of the current window, the privileged state and the trap stack.
std::string register_dump(Cpu &cpu, const Symbols *syms = nullptr);
// register_dump plus the last executed instructions, disassembled with symbols and source lines.
std::string state_dump(Cpu &cpu, const Symbols &syms, const Disassembler &dis);

}  // namespace sun4v
