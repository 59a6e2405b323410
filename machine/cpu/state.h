// Architectural state of one SPARC V9 / sun4v virtual processor, with named fields.
#pragma once

#include <cstdint>

// PSTATE, TSTATE and FPRS fields, and the trap types.
#include <arch/regdef.h>
#include <arch/trap/trap_types.h>

namespace sun4v {

constexpr unsigned NWINDOWS = 8;
constexpr unsigned MAXPTL = 2;
constexpr unsigned MAXPGL = 2;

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
