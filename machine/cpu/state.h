// Architectural state of one SPARC V9 / sun4v virtual processor, with named fields.
#pragma once

#include <cstdint>

namespace sun4v {

constexpr unsigned NWINDOWS = 8;
constexpr unsigned MAXPTL = 2;
constexpr unsigned MAXPGL = 2;

// PSTATE bits.
namespace pstate {
constexpr uint64_t IE = 1u << 1, PRIV = 1u << 2, AM = 1u << 3, PEF = 1u << 4, MM = 3u << 6, TLE = 1u << 8,
                   CLE = 1u << 9, TCT = 1u << 12;
constexpr uint64_t WRITABLE = IE | PRIV | AM | PEF | MM | TLE | CLE | TCT;
}  // namespace pstate

// Trap types.
namespace tt {
constexpr unsigned WATCHDOG_RESET = 0x002, INSN_ACCESS_EXC = 0x008, INSN_ACCESS_MMU_MISS = 0x009,
                   ILLEGAL_INSN = 0x010, PRIV_OPCODE = 0x011, FP_DISABLED = 0x020, FP_IEEE = 0x021,
                   FP_OTHER = 0x022, TAG_OVERFLOW = 0x023, CLEAN_WINDOW = 0x024, DIV_ZERO = 0x028,
                   DATA_ACCESS_EXC = 0x030, DATA_ACCESS_MMU_MISS = 0x031, DATA_ACCESS_PROT = 0x033,
                   MEM_NOT_ALIGNED = 0x034, LDDF_NOT_ALIGNED = 0x035, STDF_NOT_ALIGNED = 0x036,
                   PRIV_ACTION = 0x037, INTERRUPT_LEVEL_1 = 0x041, FAST_INSN_MMU_MISS = 0x064,
                   FAST_DATA_MMU_MISS = 0x068, FAST_DATA_PROT = 0x06c, SPILL_NORMAL = 0x080,
                   SPILL_OTHER = 0x0a0, FILL_NORMAL = 0x0c0, FILL_OTHER = 0x0e0, TRAP_INSN = 0x100;
}  // namespace tt

struct TrapLevelState {
  uint64_t tpc, tnpc, tstate;
  uint16_t tt;
};

struct CpuState {
  uint64_t pc, npc;
  // Working registers as the current window and GL see them: 0-7 globals, 8-15 outs, 16-23
  // locals, 24-31 ins; r[0] stays 0; r[32] absorbs writes to %g0.
  uint64_t r[33];
  // Backing store: the global sets per GL and the windowed registers. Window w's ins are at
  // win[w*16 + 0..7], its locals at win[w*16 + 8..15], its outs are the ins of window w+1.
  // The entries of the current window and GL are stale while r[] holds them (Cpu::sync_regs).
  uint64_t globals[MAXPGL + 1][8];
  uint64_t win[NWINDOWS * 16];

  uint64_t y;
  uint8_t ccr, asi, fprs;
  uint64_t pstate;
  uint8_t tl, gl, cwp, cansave, canrestore, cleanwin, otherwin, wstate, pil;
  uint64_t tba;
  TrapLevelState trap[MAXPTL + 1];  // [1..MAXPTL]
  // Time: counters are computed by Cpu::tick()/stick(); these hold the NPT bits and compares.
  bool tick_npt, stick_npt;
  uint64_t tick_cmpr, stick_cmpr;  // bit 63 INT_DIS
  uint64_t softint;
  uint64_t scratchpad[8];
  uint64_t primary_ctx, secondary_ctx;
  // Queue head/tail registers of ASI_QUEUE (VA 0x3c0..0x3f8), byte offsets.
  uint64_t queue[8];
  // Floating point: d[i] holds %d(2i); single %f(2i) is its high word, %f(2i+1) the low word.
  uint64_t d[32];
  uint64_t fsr;
  uint64_t gsr;
};

}  // namespace sun4v
