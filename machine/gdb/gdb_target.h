// What the GDB remote protocol needs from the machine it debugs: gdb's sparc64 register file,
// memory, breakpoints and run control.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <arch/regdef.h>

namespace sun4v {

// gdb's raw sparc64 registers, in the order of its 'g' packet (sparc:v9 without a target
// description): 8-byte %g0-%g7, %o0-%o7, %l0-%l7, %i0-%i7; 4-byte %f0-%f31; 8-byte %f32-%f62
// (the doubles); then pc, npc, state, fsr, fprs, y.
namespace gdbreg {
constexpr unsigned G0 = 0, O0 = 8, L0 = 16, I0 = 24, F0 = 32, F32 = 64, PC = 80, NPC = 81, STATE = 82, FSR = 83,
                   FPRS = 84, Y = 85;
constexpr unsigned COUNT = 86;
constexpr unsigned size(unsigned n) { return n >= F0 && n < F32 ? 4 : 8; }
constexpr size_t offset(unsigned n) {
  return n <= F0 ? n * 8 : n <= F32 ? F0 * 8 + (n - F0) * 4 : F0 * 8 + 32 * 4 + (n - F32) * 8;
}
constexpr size_t TOTAL_BYTES = offset(COUNT);
static_assert(TOTAL_BYTES == 560, "gdb's sparc64 'g' packet carries 560 bytes");

// The "state" register packs what %tstate would save: CCR in bits 39:32, ASI in 31:24, PSTATE
// from bit 8, CWP in 4:0 (gdb's pseudo registers ccr, asi, pstate and cwp unpack it).
constexpr uint64_t pack_state(uint64_t ccr, uint64_t asi, uint64_t pstate, uint64_t cwp) {
  return (ccr & 0xff) << TSTATE_CCR_SHIFT | (asi & 0xff) << TSTATE_ASI_SHIFT |
         (pstate & PSTATE_MASK) << TSTATE_PSTATE_SHIFT | (cwp & TSTATE_CWP_MASK);
}
}  // namespace gdbreg

// Why the target stopped, as gdb is told.
struct GdbStop {
  // gdb's own signal numbers (not the host's): what "Program received signal ..." names.
  enum Signal : int { SigInt = 2, SigTrap = 5, SigAbrt = 6, SigSegv = 11 };
  bool exited = false;  // the guest is gone: gdb gets W with exit_code and the session ends
  int signal = SigTrap;
  int exit_code = 0;
  std::string message;  // shown on gdb's console before the stop (one line), may be empty
};

enum class GdbBreakKind { Software, Hardware };

class GdbTarget {
 public:
  virtual ~GdbTarget();
  // n < gdbreg::COUNT; a 4-byte register in the low half.
  virtual uint64_t read_register(unsigned n) = 0;
  virtual bool write_register(unsigned n, uint64_t value) = 0;
  // How many bytes from addr on were readable (0: none, the address is unmapped).
  virtual size_t read_memory(uint64_t addr, uint8_t *buf, size_t len) = 0;
  virtual bool write_memory(uint64_t addr, const uint8_t *buf, size_t len) = 0;
  virtual bool insert_breakpoint(GdbBreakKind kind, uint64_t addr) = 0;
  virtual bool remove_breakpoint(GdbBreakKind kind, uint64_t addr) = 0;
  // Run control: the session calls resume and later hears the stop through GdbSession::stopped.
  virtual void resume(bool step) = 0;
  // 0x03 from gdb while the target runs.
  virtual void interrupt() = 0;
  virtual void kill() = 0;
  // The debugger leaves; the guest runs on without it.
  virtual void detach() = 0;
  // gdb's `monitor COMMAND`: text for gdb's console; false when the target has no commands.
  virtual bool monitor(std::string_view command, std::string &output) {
    (void)command, (void)output;
    return false;
  }
};

}  // namespace sun4v
