// Integer arithmetic, logic, shifts, multiply and divide, conditional moves, POPC and SETHI.
#include "cpu/exec.h"
#include "cpu/ops.h"

namespace sun4v {

using namespace ops;

namespace {

// Compare with %g0 as destination (cmp) is the most common cc op: no register write needed,
// but writing the sink is as cheap as testing for it.

template <bool I, bool CC, bool SIGNED>
void x_mul32(Cpu &c, const Insn &in) {
  uint64_t a = c.st.r[in.rs1], b = op2v<I>(c, in);
  uint64_t r;
  if constexpr (SIGNED)
    r = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(a)) *
                              static_cast<int64_t>(static_cast<int32_t>(b)));
  else r = static_cast<uint64_t>(static_cast<uint32_t>(a)) * static_cast<uint32_t>(b);
  c.st.y = r >> 32;
  if constexpr (CC) c.st.ccr = cc_nz(r);
  c.st.r[in.rd] = r;
  c.next();
}

template <bool I, bool CC, bool SIGNED>
void x_div32(Cpu &c, const Insn &in) {
  uint64_t a = c.st.r[in.rs1], b = op2v<I>(c, in);
  uint64_t dividend = (c.st.y << 32) | static_cast<uint32_t>(a);
  bool ovf = false;
  uint64_t r;
  if constexpr (SIGNED) {
    auto d = static_cast<int32_t>(b);
    if (d == 0) {
      c.trap(TT_DIVISION_BY_ZERO);
      return;
    }
    auto n = static_cast<int64_t>(dividend);
    int64_t q;
    if (d == -1 && n == INT64_MIN) q = INT64_MAX;
    else q = n / d;
    if (q > INT32_MAX) {
      q = INT32_MAX;
      ovf = true;
    } else if (q < INT32_MIN) {
      q = INT32_MIN;
      ovf = true;
    }
    r = static_cast<uint64_t>(q);
  } else {
    auto d = static_cast<uint32_t>(b);
    if (d == 0) {
      c.trap(TT_DIVISION_BY_ZERO);
      return;
    }
    uint64_t q = dividend / d;
    if (q > UINT32_MAX) {
      q = UINT32_MAX;
      ovf = true;
    }
    r = q;
  }
  if constexpr (CC) c.st.ccr = static_cast<uint8_t>((cc_nz(r) & 0xcc) | (ovf ? 2 : 0));
  c.st.r[in.rd] = r;
  c.next();
}

template <bool I>
void x_udivx(Cpu &c, const Insn &in) {
  uint64_t a = c.st.r[in.rs1], b = op2v<I>(c, in);
  if (b == 0) {
    c.trap(TT_DIVISION_BY_ZERO);
    return;
  }
  c.st.r[in.rd] = a / b;
  c.next();
}

template <bool I>
void x_sdivx(Cpu &c, const Insn &in) {
  auto a = static_cast<int64_t>(c.st.r[in.rs1]), b = static_cast<int64_t>(op2v<I>(c, in));
  if (b == 0) {
    c.trap(TT_DIVISION_BY_ZERO);
    return;
  }
  c.st.r[in.rd] = static_cast<uint64_t>((b == -1 && a == INT64_MIN) ? INT64_MIN : a / b);
  c.next();
}

template <bool I>
void x_mulscc(Cpu &c, const Insn &in) {
  uint64_t a = c.st.r[in.rs1], b = op2v<I>(c, in);
  unsigned icc = c.st.ccr & 15;
  uint32_t nv = ((icc >> 3) ^ (icc >> 1)) & 1;
  uint64_t op1 = (uint64_t{nv} << 31) | (static_cast<uint32_t>(a) >> 1);
  uint64_t op2 = (c.st.y & 1) ? static_cast<uint32_t>(b) : 0;
  uint64_t r = static_cast<uint32_t>(op1 + op2);
  // icc comes from the 32-bit sum; xcc of a zero-extended sum.
  c.st.ccr = static_cast<uint8_t>((cc_add(op1, op2, op1 + op2) & 0x0f) | (cc_nz(r) & 0xc0));
  c.st.y = (static_cast<uint32_t>(c.st.y) >> 1) | ((a & 1) << 31);
  c.st.r[in.rd] = r;
  c.next();
}

template <bool I, bool SUB, bool TV>
void x_tagged(Cpu &c, const Insn &in) {
  uint64_t a = c.st.r[in.rs1], b = op2v<I>(c, in);
  uint64_t r = SUB ? a - b : a + b;
  uint8_t cc = SUB ? cc_sub(a, b, r) : cc_add(a, b, r);
  bool tag = ((a | b) & 3) != 0;
  if constexpr (TV) {
    if (tag || (cc & 2)) {
      c.trap(TT_TAG_OVERFLOW);
      return;
    }
  }
  if (tag) cc |= 2;
  c.st.ccr = cc;
  c.st.r[in.rd] = r;
  c.next();
}

template <bool I>
void x_popc(Cpu &c, const Insn &in) {
  c.st.r[in.rd] = static_cast<uint64_t>(__builtin_popcountll(op2v<I>(c, in)));
  c.next();
}

template <template <bool> class>
struct Pick;

#define PICK(fn) (f_i(w) ? fn<true> : fn<false>)
}  // namespace

Insn decode_arith(uint32_t w) {
  if (f_op(w) == 0) {  // SETHI
    if (f_rd(w) == 0) return Insn{x_nop, 0, 0, 0, 0, 0};
    return Insn{x_sethi, dest(f_rd(w)), 0, 0, 0, static_cast<int32_t>((w & 0x3fffff) << 10)};
  }
  unsigned op3 = f_op3(w);
  Insn in = mk3(nullptr, w);
  bool i = f_i(w);
  switch (op3) {
    case 0x00: in.fn = PICK(x_add); break;
    case 0x01: in.fn = PICK(x_and); break;
    case 0x02: in.fn = PICK(x_or); break;
    case 0x03: in.fn = PICK(x_xor); break;
    case 0x04: in.fn = PICK(x_sub); break;
    case 0x05: in.fn = PICK(x_andn); break;
    case 0x06: in.fn = PICK(x_orn); break;
    case 0x07: in.fn = PICK(x_xnor); break;
    case 0x08: in.fn = PICK(x_addc); break;
    case 0x09: in.fn = PICK(x_mulx); break;
    case 0x0a: in.fn = i ? x_mul32<true, false, false> : x_mul32<false, false, false>; break;
    case 0x0b: in.fn = i ? x_mul32<true, false, true> : x_mul32<false, false, true>; break;
    case 0x0c: in.fn = PICK(x_subc); break;
    case 0x0d: in.fn = PICK(x_udivx); break;
    case 0x0e: in.fn = i ? x_div32<true, false, false> : x_div32<false, false, false>; break;
    case 0x0f: in.fn = i ? x_div32<true, false, true> : x_div32<false, false, true>; break;
    case 0x10: in.fn = PICK(x_addcc); break;
    case 0x11: in.fn = PICK(x_andcc); break;
    case 0x12: in.fn = PICK(x_orcc); break;
    case 0x13: in.fn = PICK(x_xorcc); break;
    case 0x14: in.fn = PICK(x_subcc); break;
    case 0x15: in.fn = PICK(x_andncc); break;
    case 0x16: in.fn = PICK(x_orncc); break;
    case 0x17: in.fn = PICK(x_xnorcc); break;
    case 0x18: in.fn = PICK(x_addccc); break;
    case 0x1a: in.fn = i ? x_mul32<true, true, false> : x_mul32<false, true, false>; break;
    case 0x1b: in.fn = i ? x_mul32<true, true, true> : x_mul32<false, true, true>; break;
    case 0x1c: in.fn = PICK(x_subccc); break;
    case 0x1e: in.fn = i ? x_div32<true, true, false> : x_div32<false, true, false>; break;
    case 0x1f: in.fn = i ? x_div32<true, true, true> : x_div32<false, true, true>; break;
    case 0x20: in.fn = i ? x_tagged<true, false, false> : x_tagged<false, false, false>; break;
    case 0x21: in.fn = i ? x_tagged<true, true, false> : x_tagged<false, true, false>; break;
    case 0x22: in.fn = i ? x_tagged<true, false, true> : x_tagged<false, false, true>; break;
    case 0x23: in.fn = i ? x_tagged<true, true, true> : x_tagged<false, true, true>; break;
    case 0x24: in.fn = PICK(x_mulscc); break;
    case 0x25:
    case 0x26:
    case 0x27: {
      bool x = (w >> 12) & 1;
      if (i) in.imm = static_cast<int32_t>(w & (x ? 63 : 31));
      if (op3 == 0x25) in.fn = x ? PICK(x_sllx) : PICK(x_sll);
      else if (op3 == 0x26) in.fn = x ? PICK(x_srlx) : PICK(x_srl);
      else in.fn = x ? PICK(x_srax) : PICK(x_sra);
      break;
    }
    case 0x2c: {  // MOVcc on icc/xcc (fcc forms go to the FP decoder)
      unsigned cc = (w >> 11) & 3;
      if (cc != 0 && cc != 2) return illegal_insn();
      in.x = static_cast<uint8_t>(((w >> 14) & 15) | ((cc >> 1) << 4));
      if (i) in.imm = static_cast<int32_t>(w << 21) >> 21;
      in.fn = PICK(x_movcc);
      break;
    }
    case 0x2d: in.fn = PICK(x_sdivx); break;
    case 0x2e:
      if (f_rs1(w) != 0) return illegal_insn();
      in.fn = PICK(x_popc);
      break;
    case 0x2f: {
      unsigned rc = (w >> 10) & 7;
      if (rc == 0 || rc == 4) return illegal_insn();
      in.x = static_cast<uint8_t>(rc);
      if (i) in.imm = static_cast<int32_t>(w << 22) >> 22;
      in.fn = PICK(x_movr);
      break;
    }
    default: return illegal_insn();
  }
  return in;
}

}  // namespace sun4v
