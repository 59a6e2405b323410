// The processor's door to the hypervisor: privileged Tcc with trap number >= 0x80 lands here.
#pragma once

namespace sun4v {

class Cpu;

struct HypervisorPort {
  virtual ~HypervisorPort();
  // Serve software trap `trapnum` (0x80..0xff): read and write %o0-%o5 through Cpu::reg/set_reg.
  // On return pc/npc advance past the Tcc unless the callee changed them (set_pc/set_npc) or
  // asked the processor to stop (Cpu::hv_exit_requested).
  virtual void hypercall(Cpu &cpu, unsigned trapnum) = 0;
};

}  // namespace sun4v
