// Floating point: single and double FPops with IEEE flags and traps, FCMP/FCMPE, FMOVcc/FMOVr,
// MOVcc on fcc, FBfcc/FBPfcc, FP loads and stores, FSR. Quad and VIS are unimplemented FPops.
#include <cfenv>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <cmath>
#include <cstring>
#include <limits>

#include "cpu/asi.h"
#include "cpu/exec.h"

namespace sun4v {

namespace {

// FSR fields.
constexpr uint64_t FSR_CEXC = 0x1f, FSR_AEXC_SHIFT = 5, FSR_FTT_SHIFT = 14, FSR_FTT = uint64_t{7} << 14;
constexpr unsigned FTT_IEEE = 1, FTT_UNIMP = 3;
constexpr unsigned NV = 16, OF = 8, UF = 4, DZ = 2, NX = 1;
inline unsigned tem(const Cpu &c) { return (c.st.fsr >> 23) & 0x1f; }

// Register access: s = single register number 0-31, dn = double register index 0-31 (%f = 2*dn).
inline uint32_t fs(const Cpu &c, unsigned s) {
  uint64_t d = c.st.d[s >> 1];
  return (s & 1) ? static_cast<uint32_t>(d) : static_cast<uint32_t>(d >> 32);
}
inline void set_fs(Cpu &c, unsigned s, uint32_t v) {
  uint64_t &d = c.st.d[s >> 1];
  d = (s & 1) ? (d & 0xffffffff00000000ull) | v : (d & 0xffffffffull) | (uint64_t{v} << 32);
  c.st.fprs |= FPRS_DL;
}
inline uint64_t fd(const Cpu &c, unsigned dn) { return c.st.d[dn]; }
inline void set_fd(Cpu &c, unsigned dn, uint64_t v) {
  c.st.d[dn] = v;
  c.st.fprs |= dn >= 16 ? FPRS_DU : FPRS_DL;
}
inline uint8_t dreg(unsigned f) { return static_cast<uint8_t>(((f >> 1) & 15) | ((f & 1) << 4)); }

inline float as_f(uint32_t v) {
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
inline double as_d(uint64_t v) {
  double f;
  std::memcpy(&f, &v, 8);
  return f;
}
inline uint32_t bits(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}
inline uint64_t bits(double f) {
  uint64_t v;
  std::memcpy(&v, &f, 8);
  return v;
}

bool fp_check(Cpu &c) {
  if (!c.fpu_enabled()) {
    c.trap(TT_FP_DISABLED);
    return false;
  }
  return true;
}

void unimplemented(Cpu &c) {
  c.st.fsr = (c.st.fsr & ~FSR_FTT) | (uint64_t{FTT_UNIMP} << FSR_FTT_SHIFT);
  c.trap(TT_FP_EXCEPTION_OTHER);
}

// Host rounding follows FSR.RD; exceptions are read back from the host flags. On x86-64 the
// SSE control register is used directly: the library calls of <cfenv> cost more than the
// operation itself.
#if defined(__x86_64__) && defined(__SSE2__)
struct FpScope {
  explicit FpScope(const Cpu &c) {
    static constexpr unsigned rc[4] = {0u << 13, 3u << 13, 2u << 13, 1u << 13};
    unsigned m = _mm_getcsr();
    unsigned want = (m & ~0x603fu) | rc[(c.st.fsr >> 30) & 3];
    if (want != m) _mm_setcsr(want);
    rounded = (want & 0x6000u) != 0;
  }
  unsigned flags() const {
    unsigned f = _mm_getcsr();
    return ((f & 0x01) ? NV : 0) | ((f & 0x08) ? OF : 0) | ((f & 0x10) ? UF : 0) | ((f & 0x04) ? DZ : 0) |
           ((f & 0x20) ? NX : 0);
  }
  ~FpScope() {
    if (rounded) _mm_setcsr(_mm_getcsr() & ~0x6000u);
  }
  bool rounded;
};
#else
int host_round(unsigned rd) {
  static constexpr int modes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
  return modes[rd & 3];
}
struct FpScope {
  explicit FpScope(const Cpu &c) {
    int m = host_round(static_cast<unsigned>(c.st.fsr >> 30));
    if (m != FE_TONEAREST) std::fesetround(m);
    rounded = m != FE_TONEAREST;
    std::feclearexcept(FE_ALL_EXCEPT);
  }
  unsigned flags() const {
    int f = std::fetestexcept(FE_ALL_EXCEPT);
    return ((f & FE_INVALID) ? NV : 0) | ((f & FE_OVERFLOW) ? OF : 0) | ((f & FE_UNDERFLOW) ? UF : 0) |
           ((f & FE_DIVBYZERO) ? DZ : 0) | ((f & FE_INEXACT) ? NX : 0);
  }
  ~FpScope() {
    if (rounded) std::fesetround(FE_TONEAREST);
  }
  bool rounded;
};
#endif

// Completes an FPop: with an enabled exception the trap is taken and rd is left alone.
bool finish(Cpu &c, unsigned cexc) {
  uint64_t fsr = c.st.fsr & ~(FSR_FTT | FSR_CEXC);
  if (cexc & tem(c)) {
    c.st.fsr = fsr | (uint64_t{FTT_IEEE} << FSR_FTT_SHIFT) | cexc;
    c.trap(TT_FP_EXCEPTION_IEEE_754);
    return false;
  }
  c.st.fsr = fsr | cexc | (uint64_t{cexc} << FSR_AEXC_SHIFT);
  return true;
}

// One description per width: the register file view and the bit layout. Every FPop below is
// written once over it.
template <class F>
struct Width;
template <>
struct Width<float> {
  using Bits = uint32_t;
  static constexpr Bits SIGN = 0x80000000u, INF = 0x7f800000u, QUIET = 0x00400000u;
  static Bits get(const Cpu &c, unsigned r) { return fs(c, r); }
  static void set(Cpu &c, unsigned r, Bits v) { set_fs(c, r, v); }
  static float value(Bits v) { return as_f(v); }
};
template <>
struct Width<double> {
  using Bits = uint64_t;
  static constexpr Bits SIGN = 0x8000000000000000ull, INF = 0x7ff0000000000000ull, QUIET = 0x0008000000000000ull;
  static Bits get(const Cpu &c, unsigned r) { return fd(c, r); }
  static void set(Cpu &c, unsigned r, Bits v) { set_fd(c, r, v); }
  static double value(Bits v) { return as_d(v); }
};

template <class F>
inline bool is_nan(typename Width<F>::Bits v) {
  return (v & ~Width<F>::SIGN) > Width<F>::INF;
}
template <class F>
inline bool is_snan(typename Width<F>::Bits v) {
  return is_nan<F>(v) && !(v & Width<F>::QUIET);
}
// NaN results as SPARC produces them: a signalling operand (rs2 first) quietened, else a quiet
// operand (rs2 first), else the default NaN (all fraction bits set, sign clear).
template <class F>
typename Width<F>::Bits nan_result(typename Width<F>::Bits a, typename Width<F>::Bits b, bool two) {
  using W = Width<F>;
  if (is_snan<F>(b)) return b | W::QUIET;
  if (two && is_snan<F>(a)) return a | W::QUIET;
  if (is_nan<F>(b)) return b;
  if (two && is_nan<F>(a)) return a;
  return ~W::SIGN;
}

// Keeps the compiler from moving FP work across the flag reads.
template <class T>
inline T fence(T v) {
  asm volatile("" : "+x"(v));
  return v;
}

enum Op2 { ADD, SUB, MUL, DIV, SQRT };
template <Op2 OP, class F>
inline F arith(F a, F b) {
  if constexpr (OP == ADD) return a + b;
  else if constexpr (OP == SUB) return a - b;
  else if constexpr (OP == MUL) return a * b;
  else if constexpr (OP == DIV) return a / b;
  else return std::sqrt(b);
}

// FADD, FSUB, FMUL, FDIV, FSQRT of one width (FSQRT has rs2 only). rd, rs1, rs2 hold register
// numbers already converted (single numbers or double indexes).
template <class F, Op2 OP>
void f_arith(Cpu &c, const Insn &in) {
  using W = Width<F>;
  if (!fp_check(c)) return;
  constexpr bool two = OP != SQRT;
  typename W::Bits a = two ? W::get(c, in.rs1) : 0, b = W::get(c, in.rs2), r;
  unsigned fl;
  {
    FpScope s(c);
    r = bits(fence(arith<OP>(fence(W::value(a)), fence(W::value(b)))));
    fl = s.flags();
  }
  if (is_nan<F>(r)) r = nan_result<F>(a, b, two);
  if (!finish(c, fl)) return;
  W::set(c, in.rd, r);
  c.next();
}

void f_smuld(Cpu &c, const Insn &in) {
  if (!fp_check(c)) return;
  uint32_t a = fs(c, in.rs1), b = fs(c, in.rs2);
  uint64_t r;
  unsigned fl;
  {
    FpScope s(c);
    r = bits(fence(static_cast<double>(fence(as_f(a))) * static_cast<double>(fence(as_f(b)))));
    fl = s.flags();
  }
  if (is_nan<double>(r)) {
    auto widen = [](uint32_t v) {
      return (uint64_t{v >> 31} << 63) | 0x7ff0000000000000ull | (uint64_t{v & 0x7fffff} << 29);
    };
    r = nan_result<double>(is_nan<float>(a) ? widen(a) : 0, is_nan<float>(b) ? widen(b) : 0, true);
  }
  if (!finish(c, fl)) return;
  set_fd(c, in.rd, r);
  c.next();
}

// FMOV/FNEG/FABS: bit operations; they clear cexc and ftt.
enum Mv { MOV, NEG, ABS };
template <class F, Mv M>
void f_mv(Cpu &c, const Insn &in) {
  using W = Width<F>;
  if (!fp_check(c)) return;
  typename W::Bits v = W::get(c, in.rs2);
  if (M == NEG) v ^= W::SIGN;
  if (M == ABS) v &= ~W::SIGN;
  c.st.fsr &= ~(FSR_FTT | FSR_CEXC);
  W::set(c, in.rd, v);
  c.next();
}

// Conversions to integers round toward zero; NaN and positive overflow give the largest
// positive value, negative overflow the most negative.
template <class I>
I to_int(double v, unsigned &fl) {
  constexpr double lim = static_cast<double>(std::numeric_limits<I>::max()) + 1.0;  // 2^31 or 2^63
  if (std::isnan(v)) {
    fl |= NV;
    return std::numeric_limits<I>::max();
  }
  double t = std::trunc(v);
  if (t >= lim) {
    fl |= NV;
    return std::numeric_limits<I>::max();
  }
  if (t < -lim) {
    fl |= NV;
    return std::numeric_limits<I>::min();
  }
  if (t != v) fl |= NX;
  return static_cast<I>(t);
}

// x selects the conversion (the FPop1 opf).
void f_cvt(Cpu &c, const Insn &in) {
  if (!fp_check(c)) return;
  unsigned fl = 0;
  unsigned opf = static_cast<unsigned>(in.imm);
  uint64_t r = 0;
  bool dst_double = false;
  {
    FpScope s(c);
    switch (opf) {
      case 0x081:
        r = static_cast<uint64_t>(to_int<int64_t>(as_f(fs(c, in.rs2)), fl));
        dst_double = true;
        break;
      case 0x082:
        r = static_cast<uint64_t>(to_int<int64_t>(as_d(fd(c, in.rs2)), fl));
        dst_double = true;
        break;
      case 0x0d1: r = static_cast<uint32_t>(to_int<int32_t>(as_f(fs(c, in.rs2)), fl)); break;
      case 0x0d2: r = static_cast<uint32_t>(to_int<int32_t>(as_d(fd(c, in.rs2)), fl)); break;
      case 0x084:
        r = bits(fence(static_cast<float>(static_cast<int64_t>(fd(c, in.rs2)))));
        fl = s.flags();
        break;
      case 0x088:
        r = bits(fence(static_cast<double>(static_cast<int64_t>(fd(c, in.rs2)))));
        fl = s.flags();
        dst_double = true;
        break;
      case 0x0c4:
        r = bits(fence(static_cast<float>(static_cast<int32_t>(fs(c, in.rs2)))));
        fl = s.flags();
        break;
      case 0x0c8:
        r = bits(static_cast<double>(static_cast<int32_t>(fs(c, in.rs2))));
        dst_double = true;
        break;
      case 0x0c6: {  // FdTOs
        uint64_t a = fd(c, in.rs2);
        r = bits(fence(static_cast<float>(fence(as_d(a)))));
        fl = s.flags();
        if (is_nan<double>(a)) {
          r = (static_cast<uint32_t>(a >> 63) << 31) | 0x7fc00000u | static_cast<uint32_t>((a >> 29) & 0x3fffff);
          if (is_snan<double>(a)) fl |= NV;
        }
        break;
      }
      case 0x0c9: {  // FsTOd
        uint32_t a = fs(c, in.rs2);
        r = bits(fence(static_cast<double>(fence(as_f(a)))));
        fl = s.flags();
        if (is_nan<float>(a)) {
          r = (uint64_t{a >> 31} << 63) | 0x7ff8000000000000ull | (uint64_t{a & 0x3fffff} << 29);
          if (is_snan<float>(a)) fl |= NV;
        }
        dst_double = true;
        break;
      }
    }
  }
  if (!finish(c, fl)) return;
  if (dst_double) set_fd(c, in.rd, r);
  else set_fs(c, in.rd, static_cast<uint32_t>(r));
  c.next();
}

// FCMP/FCMPE: x = fcc number; E signals on any NaN.
template <class F, bool E>
void f_cmp(Cpu &c, const Insn &in) {
  using W = Width<F>;
  if (!fp_check(c)) return;
  typename W::Bits x = W::get(c, in.rs1), y = W::get(c, in.rs2);
  unsigned res, fl = 0;
  if (is_nan<F>(x) || is_nan<F>(y)) {
    res = 3;
    if (E || is_snan<F>(x) || is_snan<F>(y)) fl = NV;
  } else {
    F a = W::value(x), b = W::value(y);
    res = a == b ? 0 : a < b ? 1 : 2;
  }
  if (!finish(c, fl)) return;
  fcc_set(c, in.x, res);
  c.next();
}

// FMOVcc: x = cond | sel << 4 (sel 0-3 fcc n, 4 icc, 6 xcc).
template <class F>
void f_movcc(Cpu &c, const Insn &in) {
  using W = Width<F>;
  if (!fp_check(c)) return;
  unsigned sel = in.x >> 4, cond = in.x & 15;
  bool t = sel < 4 ? fcond(cond, fcc_get(c, sel)) : ccond(c, cond, sel == 6);
  c.st.fsr &= ~(FSR_FTT | FSR_CEXC);
  if (t) W::set(c, in.rd, W::get(c, in.rs2));
  c.next();
}
// FMOVr: imm = the register condition.
template <class F>
void f_movr(Cpu &c, const Insn &in) {
  using W = Width<F>;
  if (!fp_check(c)) return;
  c.st.fsr &= ~(FSR_FTT | FSR_CEXC);
  if (rcond(static_cast<unsigned>(in.imm), c.st.r[in.rs1])) W::set(c, in.rd, W::get(c, in.rs2));
  c.next();
}

// MOVcc on fcc (integer destination): x = cond | fcc << 4.
template <bool I>
void f_int_movfcc(Cpu &c, const Insn &in) {
  if (!fp_check(c)) return;
  if (fcond(in.x & 15, fcc_get(c, in.x >> 4))) c.st.r[in.rd] = op2v<I>(c, in);
  c.next();
}

// FBfcc/FBPfcc: x = cond | fcc << 4, rd = annul.
void f_branch(Cpu &c, const Insn &in) {
  if (!fp_check(c)) return;
  unsigned cond = in.x & 15;
  bool t = fcond(cond, fcc_get(c, in.x >> 4));
  if (t) {
    if (cond == 8 && in.rd) {
      uint64_t tg = branch_target(c, in.imm);
      c.st.pc = tg;
      c.st.npc = tg + 4;
    } else {
      uint64_t tg = branch_target(c, in.imm);
      c.st.pc = c.st.npc;
      c.st.npc = tg;
    }
  } else if (in.rd) {
    c.st.pc = c.st.npc + 4;
    c.st.npc += 8;
  } else {
    c.next();
  }
}

// ---- FP loads and stores ----
template <bool I>
inline uint64_t ea(const Cpu &c, const Insn &in) {
  return (c.st.r[in.rs1] + op2v<I>(c, in)) & c.addr_mask();
}

template <bool I>
void f_ldf(Cpu &c, const Insn &in) {
  if (!fp_check(c)) return;
  uint32_t v;
  if (!c.load<uint32_t>(ea<I>(c, in), v)) return;
  set_fs(c, in.rd, v);
  c.next();
}
template <bool I>
void f_lddf(Cpu &c, const Insn &in) {
  if (!fp_check(c)) return;
  uint64_t a = ea<I>(c, in), v;
  if ((a & 7) == 4) {
    c.mmu().report_data_fault(MMU_FT_UNALIGNED, a, c.implicit_ctx(), false);
    c.trap(TT_LDDF_MEM_ADDRESS_NOT_ALIGNED);
    return;
  }
  if (!c.load<uint64_t>(a, v)) return;
  set_fd(c, in.rd, v);
  c.next();
}
template <bool I>
void f_stf(Cpu &c, const Insn &in) {
  if (!fp_check(c)) return;
  if (!c.store<uint32_t>(ea<I>(c, in), fs(c, in.rd))) return;
  c.next();
}
template <bool I>
void f_stdf(Cpu &c, const Insn &in) {
  if (!fp_check(c)) return;
  uint64_t a = ea<I>(c, in);
  if ((a & 7) == 4) {
    c.mmu().report_data_fault(MMU_FT_UNALIGNED, a, c.implicit_ctx(), false);
    c.trap(TT_STDF_MEM_ADDRESS_NOT_ALIGNED);
    return;
  }
  if (!c.store<uint64_t>(a, fd(c, in.rd))) return;
  c.next();
}
// LDFSR (x 0) keeps fcc1-3, ftt, ver and qne; LDXFSR (x 1) also loads fcc1-3.
template <bool I>
void f_ldfsr(Cpu &c, const Insn &in) {
  if (!fp_check(c)) return;
  if (in.x) {
    uint64_t v;
    if (!c.load<uint64_t>(ea<I>(c, in), v)) return;
    constexpr uint64_t m = 0x3fcfc00fffull;
    c.st.fsr = (c.st.fsr & ~m) | (v & m);
  } else {
    uint32_t v;
    if (!c.load<uint32_t>(ea<I>(c, in), v)) return;
    constexpr uint64_t m = 0xcfc00fffull;
    c.st.fsr = (c.st.fsr & ~m) | (v & m);
  }
  c.next();
}
template <bool I>
void f_stfsr(Cpu &c, const Insn &in) {
  if (!fp_check(c)) return;
  bool ok = in.x ? c.store<uint64_t>(ea<I>(c, in), c.st.fsr)
                 : c.store<uint32_t>(ea<I>(c, in), static_cast<uint32_t>(c.st.fsr));
  if (!ok) return;
  c.next();
}

template <bool I>
inline unsigned asi_of(const Cpu &c, const Insn &in) {
  return I ? c.st.asi : in.x;
}
template <bool I>
void f_ldfa(Cpu &c, const Insn &in) {
  if (!fp_check(c)) return;
  uint64_t v;
  if (!c.load_asi(asi_of<I>(c, in), ea<I>(c, in), 4, v, true)) return;
  set_fs(c, in.rd, static_cast<uint32_t>(v));
  c.next();
}
template <bool I>
void f_stfa(Cpu &c, const Insn &in) {
  if (!fp_check(c)) return;
  if (!c.store_asi(asi_of<I>(c, in), ea<I>(c, in), 4, fs(c, in.rd), true)) return;
  c.next();
}
// LDDFA/STDFA: a block ASI moves 64 bytes (8 doubles from an 8-aligned register).
template <bool I>
void f_lddfa(Cpu &c, const Insn &in) {
  if (!fp_check(c)) return;
  unsigned a = asi_of<I>(c, in);
  uint64_t addr = ea<I>(c, in), v;
  if (classify_asi(a).block) {
    if (in.rd & 7) {
      c.trap(TT_ILLEGAL_INSTRUCTION);
      return;
    }
    if (!c.check_asi_access(a, addr, 64)) return;
    uint64_t buf[8];
    for (unsigned k = 0; k < 8; ++k)
      if (!c.load_asi(a, addr + 8 * k, 8, buf[k], true)) return;
    for (unsigned k = 0; k < 8; ++k) set_fd(c, in.rd + k, buf[k]);
    c.next();
    return;
  }
  if (!c.load_asi(a, addr, 8, v, true)) return;
  set_fd(c, in.rd, v);
  c.next();
}
template <bool I>
void f_stdfa(Cpu &c, const Insn &slot) {
  const Insn in = slot;  // the stores may invalidate this very slot
  if (!fp_check(c)) return;
  unsigned a = asi_of<I>(c, in);
  uint64_t addr = ea<I>(c, in);
  if (classify_asi(a).block) {
    if (in.rd & 7) {
      c.trap(TT_ILLEGAL_INSTRUCTION);
      return;
    }
    if (!c.check_asi_access(a, addr, 64)) return;
    for (unsigned k = 0; k < 8; ++k)
      if (!c.store_asi(a, addr + 8 * k, 8, fd(c, in.rd + k), true)) return;
    c.next();
    return;
  }
  if (!c.store_asi(a, addr, 8, fd(c, in.rd), true)) return;
  c.next();
}

void f_unimp(Cpu &c, const Insn &) {
  if (!fp_check(c)) return;
  unimplemented(c);
}

Insn rec(InsnFn fn, unsigned rd, unsigned rs1, unsigned rs2, unsigned x = 0, int32_t imm = 0) {
  return Insn{
      fn, static_cast<uint8_t>(rd), static_cast<uint8_t>(rs1), static_cast<uint8_t>(rs2), static_cast<uint8_t>(x), imm};
}

Insn decode_fpop1(uint32_t w) {
  unsigned opf = f_opf(w), rd = f_rd(w), rs1 = f_rs1(w), rs2 = f_rs2(w);
  auto S = [&](InsnFn fn) { return rec(fn, rd, rs1, rs2); };
  auto D = [&](InsnFn fn) { return rec(fn, dreg(rd), dreg(rs1), dreg(rs2)); };
  switch (opf) {
    case 0x001: return S(f_mv<float, MOV>);
    case 0x005: return S(f_mv<float, NEG>);
    case 0x009: return S(f_mv<float, ABS>);
    case 0x002: return D(f_mv<double, MOV>);
    case 0x006: return D(f_mv<double, NEG>);
    case 0x00a: return D(f_mv<double, ABS>);
    case 0x029: return S(f_arith<float, SQRT>);
    case 0x02a: return D(f_arith<double, SQRT>);
    case 0x041: return S(f_arith<float, ADD>);
    case 0x045: return S(f_arith<float, SUB>);
    case 0x049: return S(f_arith<float, MUL>);
    case 0x04d: return S(f_arith<float, DIV>);
    case 0x042: return D(f_arith<double, ADD>);
    case 0x046: return D(f_arith<double, SUB>);
    case 0x04a: return D(f_arith<double, MUL>);
    case 0x04e: return D(f_arith<double, DIV>);
    case 0x069: return rec(f_smuld, dreg(rd), rs1, rs2);
    // conversions: source/destination widths by opf
    case 0x081: return rec(f_cvt, dreg(rd), 0, rs2, 0, static_cast<int32_t>(opf));        // FsTOx
    case 0x082: return rec(f_cvt, dreg(rd), 0, dreg(rs2), 0, static_cast<int32_t>(opf));  // FdTOx
    case 0x084: return rec(f_cvt, rd, 0, dreg(rs2), 0, static_cast<int32_t>(opf));        // FxTOs
    case 0x088: return rec(f_cvt, dreg(rd), 0, dreg(rs2), 0, static_cast<int32_t>(opf));  // FxTOd
    case 0x0c4: return rec(f_cvt, rd, 0, rs2, 0, static_cast<int32_t>(opf));              // FiTOs
    case 0x0c6: return rec(f_cvt, rd, 0, dreg(rs2), 0, static_cast<int32_t>(opf));        // FdTOs
    case 0x0c8: return rec(f_cvt, dreg(rd), 0, rs2, 0, static_cast<int32_t>(opf));        // FiTOd
    case 0x0c9: return rec(f_cvt, dreg(rd), 0, rs2, 0, static_cast<int32_t>(opf));        // FsTOd
    case 0x0d1: return rec(f_cvt, rd, 0, rs2, 0, static_cast<int32_t>(opf));              // FsTOi
    case 0x0d2: return rec(f_cvt, rd, 0, dreg(rs2), 0, static_cast<int32_t>(opf));        // FdTOi
    default: return Insn{f_unimp, 0, 0, 0, 0, 0};
  }
}

Insn decode_fpop2(uint32_t w) {
  unsigned opf = f_opf(w), rd = f_rd(w), rs1 = f_rs1(w), rs2 = f_rs2(w);
  switch (opf) {
    case 0x051:
    case 0x052:
    case 0x055:
    case 0x056: {
      if (rd & 0x1c) return Insn{f_unimp, 0, 0, 0, 0, 0};
      bool dbl = opf & 2, e = opf & 4;
      InsnFn fn =
          dbl ? (e ? f_cmp<double, true> : f_cmp<double, false>) : (e ? f_cmp<float, true> : f_cmp<float, false>);
      return dbl ? rec(fn, 0, dreg(rs1), dreg(rs2), rd & 3) : rec(fn, 0, rs1, rs2, rd & 3);
    }
    default: break;
  }
  if (((w >> 13) & 1) == 0 && ((opf & 0x1f) == 0x05 || (opf & 0x1f) == 0x06)) {  // FMOVr
    unsigned rc = (w >> 10) & 7;
    if (rc == 0 || rc == 4) return illegal_insn();
    if ((opf & 0x1f) == 0x05) return rec(f_movr<float>, rd, rs1, rs2, 0, static_cast<int32_t>(rc));
    return rec(f_movr<double>, dreg(rd), rs1, dreg(rs2), 0, static_cast<int32_t>(rc));
  }
  if (!((w >> 18) & 1) && ((opf & 0x3f) == 0x01 || (opf & 0x3f) == 0x02)) {  // FMOVcc
    unsigned occ = (opf >> 6) & 7;
    unsigned sel;
    if (occ & 4) {
      if (occ & 1) return illegal_insn();
      sel = occ == 4 ? 4 : 6;
    } else {
      sel = occ & 3;
    }
    unsigned cond = (w >> 14) & 15;
    if ((opf & 0x3f) == 0x01) return rec(f_movcc<float>, rd, 0, rs2, cond | (sel << 4));
    return rec(f_movcc<double>, dreg(rd), 0, dreg(rs2), cond | (sel << 4));
  }
  return Insn{f_unimp, 0, 0, 0, 0, 0};
}

}  // namespace

Insn decode_fp(uint32_t w) {
  if (f_op(w) == 0) {  // FBPfcc (op2 5) / FBfcc (op2 6)
    unsigned cond = f_cond(w);
    int32_t disp;
    unsigned fcc = 0;
    if (f_op2(w) == 5) {
      fcc = (w >> 20) & 3;
      disp = (static_cast<int32_t>(w << 13) >> 13) * 4;
    } else {
      disp = (static_cast<int32_t>(w << 10) >> 10) * 4;
    }
    return rec(f_branch, f_a(w), 0, 0, cond | (fcc << 4), disp);
  }
  if (f_op(w) == 2) {
    unsigned op3 = f_op3(w);
    if (op3 == 0x34) return decode_fpop1(w);
    if (op3 == 0x35) return decode_fpop2(w);
    // MOVcc on fcc
    Insn in = mk3(nullptr, w);
    in.x = static_cast<uint8_t>(((w >> 14) & 15) | (((w >> 11) & 3) << 4));
    if (f_i(w)) in.imm = static_cast<int32_t>(w << 21) >> 21;
    in.fn = f_i(w) ? f_int_movfcc<true> : f_int_movfcc<false>;
    return in;
  }
  unsigned op3 = f_op3(w);
  bool i = f_i(w);
  unsigned rd = f_rd(w);
  Insn in = mk3s(nullptr, w);
  if (op3 >= 0x30 && !i) in.x = static_cast<uint8_t>(f_asi(w));
  switch (op3) {
    case 0x20: in.fn = i ? f_ldf<true> : f_ldf<false>; return in;
    case 0x23:
      in.rd = dreg(rd);
      in.fn = i ? f_lddf<true> : f_lddf<false>;
      return in;
    case 0x24: in.fn = i ? f_stf<true> : f_stf<false>; return in;
    case 0x27:
      in.rd = dreg(rd);
      in.fn = i ? f_stdf<true> : f_stdf<false>;
      return in;
    case 0x21:
      if (rd > 1) return illegal_insn();
      in.x = static_cast<uint8_t>(rd);
      in.fn = i ? f_ldfsr<true> : f_ldfsr<false>;
      return in;
    case 0x25:
      if (rd > 1) return illegal_insn();
      in.x = static_cast<uint8_t>(rd);
      in.fn = i ? f_stfsr<true> : f_stfsr<false>;
      return in;
    case 0x22:
    case 0x26:
    case 0x32:
    case 0x36: return Insn{f_unimp, 0, 0, 0, 0, 0};  // quad
    case 0x30: in.fn = i ? f_ldfa<true> : f_ldfa<false>; return in;
    case 0x33:
      in.rd = dreg(rd);
      in.fn = i ? f_lddfa<true> : f_lddfa<false>;
      return in;
    case 0x34: in.fn = i ? f_stfa<true> : f_stfa<false>; return in;
    case 0x37:
      in.rd = dreg(rd);
      in.fn = i ? f_stdfa<true> : f_stdfa<false>;
      return in;
    default: return illegal_insn();
  }
}

}  // namespace sun4v
