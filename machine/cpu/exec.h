// Shared pieces of the instruction handlers: field extraction, condition codes and group decoders.
#pragma once

#include <cstdint>

#include "cpu/cpu.h"

namespace sun4v {

// Instruction fields.
inline unsigned f_op(uint32_t w) { return w >> 30; }
inline unsigned f_rd(uint32_t w) { return (w >> 25) & 31; }
inline unsigned f_op2(uint32_t w) { return (w >> 22) & 7; }
inline unsigned f_op3(uint32_t w) { return (w >> 19) & 63; }
inline unsigned f_rs1(uint32_t w) { return (w >> 14) & 31; }
inline bool f_i(uint32_t w) { return (w >> 13) & 1; }
inline unsigned f_rs2(uint32_t w) { return w & 31; }
inline int32_t f_simm13(uint32_t w) { return static_cast<int32_t>(w << 19) >> 19; }
inline unsigned f_cond(uint32_t w) { return (w >> 25) & 15; }
inline bool f_a(uint32_t w) { return (w >> 29) & 1; }
inline unsigned f_opf(uint32_t w) { return (w >> 5) & 0x1ff; }
inline unsigned f_asi(uint32_t w) { return (w >> 5) & 0xff; }
inline uint8_t dest(unsigned rd) { return static_cast<uint8_t>(rd == 0 ? 32 : rd); }

// A record with the common format-3 fields: rd as destination, rs1, rs2, simm13.
inline Insn mk3(InsnFn fn, uint32_t w) {
  return Insn{fn, dest(f_rd(w)), static_cast<uint8_t>(f_rs1(w)), static_cast<uint8_t>(f_rs2(w)), 0, f_simm13(w)};
}
// The same with rd kept as a source register number.
inline Insn mk3s(InsnFn fn, uint32_t w) {
  return Insn{
      fn,         static_cast<uint8_t>(f_rd(w)), static_cast<uint8_t>(f_rs1(w)), static_cast<uint8_t>(f_rs2(w)), 0,
      f_simm13(w)};
}

template <bool I>
[[gnu::always_inline]] inline uint64_t op2v(const Cpu &c, const Insn &in) {
  if constexpr (I) return static_cast<uint64_t>(static_cast<int64_t>(in.imm));
  else return c.st.r[in.rs2];
}

// Integer condition: cond 0-15 against one NZVC nibble, through a table built once.
struct CondTable {
  bool t[16][16];
  constexpr CondTable() : t() {
    for (unsigned cc = 0; cc < 16; ++cc) {
      bool n = cc & 8, z = cc & 4, v = cc & 2, c = cc & 1;
      bool r[8] = {false, z, z || (n != v), n != v, c || z, c, n, v};
      for (unsigned k = 0; k < 8; ++k) {
        t[k][cc] = r[k];
        t[k + 8][cc] = !r[k];
      }
    }
  }
};
inline constexpr CondTable kCond{};
[[gnu::always_inline]] inline bool icond(unsigned cond, unsigned nzvc) { return kCond.t[cond][nzvc & 15]; }
// cc selects icc (0) or xcc (1).
inline bool ccond(const Cpu &c, unsigned cond, unsigned cc) { return icond(cond, cc ? c.st.ccr >> 4 : c.st.ccr & 15); }

// Floating-point condition: cond against fcc (0 E, 1 L, 2 G, 3 U).
inline bool fcond(unsigned cond, unsigned fcc) {
  static constexpr uint8_t sets[16] = {0x0, 0xe, 0x6, 0xa, 0x2, 0xc, 0x4, 0x8, 0xf, 0x1, 0x9, 0x5, 0xd, 0x3, 0xb, 0x7};
  return (sets[cond] >> fcc) & 1;
}
inline unsigned fcc_get(const Cpu &c, unsigned n) {
  static constexpr unsigned shift[4] = {10, 32, 34, 36};
  return (c.st.fsr >> shift[n & 3]) & 3;
}
inline void fcc_set(Cpu &c, unsigned n, unsigned v) {
  static constexpr unsigned shift[4] = {10, 32, 34, 36};
  c.st.fsr = (c.st.fsr & ~(uint64_t{3} << shift[n & 3])) | (uint64_t{v & 3} << shift[n & 3]);
}

// rcond for BPr/MOVr/FMOVr (0 and 4 reserved).
[[gnu::always_inline]] inline bool rcond(unsigned rc, uint64_t v) {
  auto s = static_cast<int64_t>(v);
  switch (rc & 7) {
    case 1: return s == 0;
    case 2: return s <= 0;
    case 3: return s < 0;
    case 5: return s != 0;
    case 6: return s > 0;
    case 7: return s >= 0;
  }
  return false;
}

// Condition codes.
[[gnu::always_inline]] inline uint8_t cc_nz(uint64_t r) {
  return static_cast<uint8_t>(((r >> 63) << 7) | ((r == 0) << 6) | (((r >> 31) & 1) << 3) |
                              ((static_cast<uint32_t>(r) == 0) << 2));
}
// Carry-in forms (ADDC/SUBC) need the bitwise formulas; the plain forms use the host's flags.
inline uint8_t cc_add(uint64_t a, uint64_t b, uint64_t r) {
  uint64_t v = (a ^ r) & (b ^ r);
  uint64_t c = (a & b) | ((a | b) & ~r);
  return static_cast<uint8_t>(cc_nz(r) | ((v >> 63) << 5) | ((c >> 63) << 4) | (((v >> 31) & 1) << 1) |
                              ((c >> 31) & 1));
}
inline uint8_t cc_sub(uint64_t a, uint64_t b, uint64_t r) {
  uint64_t v = (a ^ b) & (a ^ r);
  uint64_t c = (~a & b) | (~(a ^ b) & r);
  return static_cast<uint8_t>(cc_nz(r) | ((v >> 63) << 5) | ((c >> 63) << 4) | (((v >> 31) & 1) << 1) |
                              ((c >> 31) & 1));
}
[[gnu::always_inline]] inline uint8_t cc_sub_fast(uint64_t a, uint64_t b) {
  int64_t r64;
  int32_t r32;
  bool v64 = __builtin_sub_overflow(static_cast<int64_t>(a), static_cast<int64_t>(b), &r64);
  bool v32 = __builtin_sub_overflow(static_cast<int32_t>(a), static_cast<int32_t>(b), &r32);
  bool c64 = a < b, c32 = static_cast<uint32_t>(a) < static_cast<uint32_t>(b);
  return static_cast<uint8_t>(((r64 < 0) << 7) | ((r64 == 0) << 6) | (v64 << 5) | (c64 << 4) | ((r32 < 0) << 3) |
                              ((r32 == 0) << 2) | (v32 << 1) | c32);
}
[[gnu::always_inline]] inline uint8_t cc_add_fast(uint64_t a, uint64_t b) {
  int64_t r64;
  int32_t r32;
  bool v64 = __builtin_add_overflow(static_cast<int64_t>(a), static_cast<int64_t>(b), &r64);
  bool v32 = __builtin_add_overflow(static_cast<int32_t>(a), static_cast<int32_t>(b), &r32);
  uint64_t u64;
  uint32_t u32;
  bool c64 = __builtin_add_overflow(a, b, &u64);
  bool c32 = __builtin_add_overflow(static_cast<uint32_t>(a), static_cast<uint32_t>(b), &u32);
  return static_cast<uint8_t>(((r64 < 0) << 7) | ((r64 == 0) << 6) | (v64 << 5) | (c64 << 4) | ((r32 < 0) << 3) |
                              ((r32 == 0) << 2) | (v32 << 1) | c32);
}

inline uint64_t branch_target(const Cpu &c, int64_t disp) {
  return (c.st.pc + static_cast<uint64_t>(disp)) & c.addr_mask();
}

void exec_illegal(Cpu &c, const Insn &);
inline Insn illegal_insn() { return Insn{exec_illegal, 0, 0, 0, 0, 0}; }
void exec_privileged_opcode(Cpu &c, const Insn &);
void exec_fp_disabled_or_illegal(Cpu &c, const Insn &);

// Group decoders.
Insn decode_branch(uint32_t w);  // op 0 (except SETHI), op 1, JMPL, RETURN
Insn decode_arith(uint32_t w);   // integer op 2 instructions and SETHI
Insn decode_mem(uint32_t w);     // op 3 integer loads, stores, atomics, prefetch
Insn decode_fp(uint32_t w);      // FPop1/FPop2, FP loads and stores, FBfcc, FMOVcc
Insn decode_priv(uint32_t w);    // state registers, windows, traps, DONE/RETRY, FLUSH, MEMBAR

}  // namespace sun4v
