// The common operations, each defined once as a body over (pc, npc) that the handlers run on the
// processor's state and the threaded run loop runs inline with pc and npc in host registers.
// A body returns true having done the whole instruction, or false having changed nothing (a trap
// to take, a soft-TLB miss): its handler then does the instruction in full.
#pragma once

#include "cpu/exec.h"

namespace sun4v::ops {

inline void step(uint64_t &pc, uint64_t &npc) {
  pc = npc;
  npc += 4;
}

// ---- Integer arithmetic, logic and shifts ----

#define SUN4V_ALU(name, expr)                                                        \
  template <bool I>                                                                  \
  inline bool f_##name(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc) {        \
    uint64_t a = c.st.r[in.rs1], b = op2v<I>(c, in);                                 \
    (void)a, (void)b;                                                                \
    c.st.r[in.rd] = (expr);                                                          \
    step(pc, npc);                                                                   \
    return true;                                                                     \
  }                                                                                  \
  template <bool I>                                                                  \
  void x_##name(Cpu &c, const Insn &in) {                                            \
    f_##name<I>(c, in, c.st.pc, c.st.npc);                                           \
  }
#define SUN4V_ALUCC(name, expr, ccexpr)                                              \
  template <bool I>                                                                  \
  inline bool f_##name(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc) {        \
    uint64_t a = c.st.r[in.rs1], b = op2v<I>(c, in);                                 \
    uint64_t r = (expr);                                                             \
    c.st.ccr = (ccexpr);                                                             \
    c.st.r[in.rd] = r;                                                               \
    step(pc, npc);                                                                   \
    return true;                                                                     \
  }                                                                                  \
  template <bool I>                                                                  \
  void x_##name(Cpu &c, const Insn &in) {                                            \
    f_##name<I>(c, in, c.st.pc, c.st.npc);                                           \
  }

inline uint64_t carry(const Cpu &c) { return c.st.ccr & 1; }

SUN4V_ALU(add, a + b)
SUN4V_ALU(and, a &b)
SUN4V_ALU(or, a | b)
SUN4V_ALU(xor, a ^ b)
SUN4V_ALU(sub, a - b)
SUN4V_ALU(andn, a & ~b)
SUN4V_ALU(orn, a | ~b)
SUN4V_ALU(xnor, ~(a ^ b))
SUN4V_ALU(addc, a + b + carry(c))
SUN4V_ALU(subc, a - b - carry(c))
SUN4V_ALU(mulx, a *b)
SUN4V_ALU(sll, a << (b & 31))
SUN4V_ALU(srl, static_cast<uint64_t>(static_cast<uint32_t>(a) >> (b & 31)))
SUN4V_ALU(sra, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(a)) >> (b & 31)))
SUN4V_ALU(sllx, a << (b & 63))
SUN4V_ALU(srlx, a >> (b & 63))
SUN4V_ALU(srax, static_cast<uint64_t>(static_cast<int64_t>(a) >> (b & 63)))

SUN4V_ALUCC(addcc, a + b, cc_add_fast(a, b))
SUN4V_ALUCC(andcc, a &b, cc_nz(r))
SUN4V_ALUCC(orcc, a | b, cc_nz(r))
SUN4V_ALUCC(xorcc, a ^ b, cc_nz(r))
SUN4V_ALUCC(subcc, a - b, cc_sub_fast(a, b))
SUN4V_ALUCC(andncc, a & ~b, cc_nz(r))
SUN4V_ALUCC(orncc, a | ~b, cc_nz(r))
SUN4V_ALUCC(xnorcc, ~(a ^ b), cc_nz(r))
SUN4V_ALUCC(addccc, a + b + carry(c), cc_add(a, b, r))
SUN4V_ALUCC(subccc, a - b - carry(c), cc_sub(a, b, r))

#undef SUN4V_ALU
#undef SUN4V_ALUCC

inline bool f_sethi(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc) {
  c.st.r[in.rd] = static_cast<uint32_t>(in.imm);
  step(pc, npc);
  return true;
}
inline void x_sethi(Cpu &c, const Insn &in) { f_sethi(c, in, c.st.pc, c.st.npc); }
inline bool f_nop(Cpu &, const Insn &, uint64_t &pc, uint64_t &npc) {
  step(pc, npc);
  return true;
}
inline void x_nop(Cpu &c, const Insn &in) { f_nop(c, in, c.st.pc, c.st.npc); }

// MOVcc on icc/xcc: x = cond | cc << 4.
template <bool I>
inline bool f_movcc(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc) {
  if (ccond(c, in.x & 15, in.x >> 4)) c.st.r[in.rd] = op2v<I>(c, in);
  step(pc, npc);
  return true;
}
template <bool I>
void x_movcc(Cpu &c, const Insn &in) {
  f_movcc<I>(c, in, c.st.pc, c.st.npc);
}

template <bool I>
inline bool f_movr(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc) {
  if (rcond(in.x, c.st.r[in.rs1])) c.st.r[in.rd] = op2v<I>(c, in);
  step(pc, npc);
  return true;
}
template <bool I>
void x_movr(Cpu &c, const Insn &in) {
  f_movr<I>(c, in, c.st.pc, c.st.npc);
}

// ---- Control transfer ----
// Annulment rules in one place: taken conditional branches run their delay slot; untaken
// ones skip it when annulled; "always" with the annul bit skips it too.

inline uint64_t target(const Cpu &c, uint64_t pc, int32_t disp) {
  return (pc + static_cast<uint64_t>(static_cast<int64_t>(disp))) & c.addr_mask();
}
inline void take(uint64_t &pc, uint64_t &npc, uint64_t t) {
  pc = npc;
  npc = t;
}
template <bool A>
inline void not_taken(uint64_t &pc, uint64_t &npc) {
  if constexpr (A) {
    pc = npc + 4;
    npc += 8;
  } else {
    step(pc, npc);
  }
}

// x = cond | cc << 4 (cc: 0 icc, 1 xcc)
template <bool A>
inline bool f_bcond(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc) {
  if (ccond(c, in.x & 15, in.x >> 4))
    take(pc, npc, target(c, pc, in.imm));
  else
    not_taken<A>(pc, npc);
  return true;
}
// Specialised common conditions.
template <bool A, unsigned COND, unsigned CC>
inline bool f_bfixed(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc) {
  if (icond(COND, CC ? c.st.ccr >> 4 : c.st.ccr & 15))
    take(pc, npc, target(c, pc, in.imm));
  else
    not_taken<A>(pc, npc);
  return true;
}
inline bool f_balways(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc) {
  take(pc, npc, target(c, pc, in.imm));
  return true;
}
inline bool f_balways_annul(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc) {
  uint64_t t = target(c, pc, in.imm);
  pc = t;
  npc = t + 4;
  return true;
}
template <bool A>
inline bool f_bnever(Cpu &, const Insn &, uint64_t &pc, uint64_t &npc) {
  not_taken<A>(pc, npc);
  return true;
}
// BPr: x = rcond
template <bool A>
inline bool f_breg(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc) {
  if (rcond(in.x, c.st.r[in.rs1]))
    take(pc, npc, target(c, pc, in.imm));
  else
    not_taken<A>(pc, npc);
  return true;
}
inline bool f_call(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc) {
  c.st.r[15] = pc;
  take(pc, npc, target(c, pc, in.imm));
  return true;
}

template <bool A>
void x_bcond(Cpu &c, const Insn &in) {
  f_bcond<A>(c, in, c.st.pc, c.st.npc);
}
template <bool A, unsigned COND, unsigned CC>
void x_bfixed(Cpu &c, const Insn &in) {
  f_bfixed<A, COND, CC>(c, in, c.st.pc, c.st.npc);
}
inline void x_balways(Cpu &c, const Insn &in) { f_balways(c, in, c.st.pc, c.st.npc); }
inline void x_balways_annul(Cpu &c, const Insn &in) { f_balways_annul(c, in, c.st.pc, c.st.npc); }
template <bool A>
void x_bnever(Cpu &c, const Insn &in) {
  f_bnever<A>(c, in, c.st.pc, c.st.npc);
}
template <bool A>
void x_breg(Cpu &c, const Insn &in) {
  f_breg<A>(c, in, c.st.pc, c.st.npc);
}
inline void x_call(Cpu &c, const Insn &in) { f_call(c, in, c.st.pc, c.st.npc); }

// JMPL and RETURN: a misaligned target (and for RETURN a window to fill) is the handler's.
template <bool I>
inline uint64_t jump_target(const Cpu &c, const Insn &in) {
  return (c.st.r[in.rs1] + op2v<I>(c, in)) & c.addr_mask();
}
inline void misaligned_jump(Cpu &c, uint64_t t) {
  c.mmu().report_data_fault(MMU_FT_UNALIGNED, t, c.implicit_ctx(), false);
  c.trap(TT_MEM_ADDRESS_NOT_ALIGNED);
}

template <bool I>
inline bool f_jmpl(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc) {
  uint64_t t = jump_target<I>(c, in);
  if (t & 3) return false;
  c.st.r[in.rd] = pc;
  take(pc, npc, t);
  return true;
}
template <bool I>
void x_jmpl(Cpu &c, const Insn &in) {
  if (!f_jmpl<I>(c, in, c.st.pc, c.st.npc)) misaligned_jump(c, jump_target<I>(c, in));
}

template <bool I>
inline bool f_return(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc) {
  uint64_t t = jump_target<I>(c, in);
  if ((t & 3) || c.st.canrestore == 0) return false;
  c.st.cansave++;
  c.st.canrestore--;
  c.window_down();
  take(pc, npc, t);
  return true;
}
template <bool I>
void x_return(Cpu &c, const Insn &in) {
  if (f_return<I>(c, in, c.st.pc, c.st.npc)) return;
  uint64_t t = jump_target<I>(c, in);
  if (t & 3)
    misaligned_jump(c, t);
  else
    c.fill_trap();
}

// ---- SAVE and RESTORE ----

template <bool I>
inline bool f_save(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc) {
  if (c.st.cansave == 0 || c.st.cleanwin == c.st.canrestore) return false;
  uint64_t v = c.st.r[in.rs1] + op2v<I>(c, in);
  c.st.cansave--;
  c.st.canrestore++;
  c.window_up();
  c.st.r[in.rd] = v;
  step(pc, npc);
  return true;
}
template <bool I>
void x_save(Cpu &c, const Insn &in) {
  if (f_save<I>(c, in, c.st.pc, c.st.npc)) return;
  if (c.st.cansave == 0)
    c.spill_trap();
  else
    c.clean_window_trap();
}

template <bool I>
inline bool f_restore(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc) {
  if (c.st.canrestore == 0) return false;
  uint64_t v = c.st.r[in.rs1] + op2v<I>(c, in);
  c.st.cansave++;
  c.st.canrestore--;
  c.window_down();
  c.st.r[in.rd] = v;
  step(pc, npc);
  return true;
}
template <bool I>
void x_restore(Cpu &c, const Insn &in) {
  if (!f_restore<I>(c, in, c.st.pc, c.st.npc)) c.fill_trap();
}

// ---- Implicit-space loads and stores ----
// The body is the soft-TLB hit; the handler adds the slow path (translation, traps, code pages).

template <bool I>
inline uint64_t ea(const Cpu &c, const Insn &in) {
  return (c.st.r[in.rs1] + op2v<I>(c, in)) & c.addr_mask();
}

template <bool I, class T, class S>
inline bool f_ld(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc) {
  T v;
  if (!c.load_hit<T>(ea<I>(c, in), v)) return false;
  c.st.r[in.rd] = static_cast<uint64_t>(static_cast<S>(v));
  step(pc, npc);
  return true;
}
template <bool I, class T, class S>
void x_ld(Cpu &c, const Insn &in) {
  if (f_ld<I, T, S>(c, in, c.st.pc, c.st.npc)) return;
  uint64_t v;
  if (!c.load_slow(ea<I>(c, in), sizeof(T), v)) return;
  c.st.r[in.rd] = static_cast<uint64_t>(static_cast<S>(static_cast<T>(v)));
  c.next();
}

// rd is a source register number here.
template <bool I, class T>
inline bool f_st(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc) {
  if (!c.store_hit<T>(ea<I>(c, in), static_cast<T>(c.st.r[in.rd]))) return false;
  step(pc, npc);
  return true;
}
template <bool I, class T>
void x_st(Cpu &c, const Insn &in) {
  if (f_st<I, T>(c, in, c.st.pc, c.st.npc)) return;
  if (!c.store_slow(ea<I>(c, in), sizeof(T), static_cast<T>(c.st.r[in.rd]))) return;
  c.next();
}

// LDD/STD: rd is the even register (kept as a source number).
inline void ldd_result(Cpu &c, const Insn &in, uint64_t v) {
  c.st.r[in.rd ? in.rd : 32] = v >> 32;
  c.st.r[in.rd + 1] = static_cast<uint32_t>(v);
}
inline uint64_t std_value(const Cpu &c, const Insn &in) {
  return (c.st.r[in.rd] << 32) | static_cast<uint32_t>(c.st.r[in.rd + 1]);
}
template <bool I>
inline bool f_ldd(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc) {
  uint64_t v;
  if (!c.load_hit<uint64_t>(ea<I>(c, in), v)) return false;
  ldd_result(c, in, v);
  step(pc, npc);
  return true;
}
template <bool I>
void x_ldd(Cpu &c, const Insn &in) {
  if (f_ldd<I>(c, in, c.st.pc, c.st.npc)) return;
  uint64_t v;
  if (!c.load_slow(ea<I>(c, in), 8, v)) return;
  ldd_result(c, in, v);
  c.next();
}
template <bool I>
inline bool f_std(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc) {
  if (!c.store_hit<uint64_t>(ea<I>(c, in), std_value(c, in))) return false;
  step(pc, npc);
  return true;
}
template <bool I>
void x_std(Cpu &c, const Insn &in) {
  if (f_std<I>(c, in, c.st.pc, c.st.npc)) return;
  if (!c.store_slow(ea<I>(c, in), 8, std_value(c, in))) return;
  c.next();
}

}  // namespace sun4v::ops

// The operations the threaded loop runs inline: X(label, body, handler), both I forms where an
// operation has them. Everything else goes through its handler.
#define SUN4V_OPS_I(X, id, f, h) X(id##_r, f<false>, h<false>) X(id##_i, f<true>, h<true>)
#define SUN4V_OPS_ALU(X)                                                                          \
  SUN4V_OPS_I(X, add, f_add, x_add) SUN4V_OPS_I(X, and, f_and, x_and) SUN4V_OPS_I(X, or, f_or, x_or) \
  SUN4V_OPS_I(X, xor, f_xor, x_xor) SUN4V_OPS_I(X, sub, f_sub, x_sub)                              \
  SUN4V_OPS_I(X, andn, f_andn, x_andn) SUN4V_OPS_I(X, orn, f_orn, x_orn)                           \
  SUN4V_OPS_I(X, xnor, f_xnor, x_xnor) SUN4V_OPS_I(X, addc, f_addc, x_addc)                        \
  SUN4V_OPS_I(X, subc, f_subc, x_subc) SUN4V_OPS_I(X, mulx, f_mulx, x_mulx)                        \
  SUN4V_OPS_I(X, sll, f_sll, x_sll) SUN4V_OPS_I(X, srl, f_srl, x_srl) SUN4V_OPS_I(X, sra, f_sra, x_sra) \
  SUN4V_OPS_I(X, sllx, f_sllx, x_sllx) SUN4V_OPS_I(X, srlx, f_srlx, x_srlx)                        \
  SUN4V_OPS_I(X, srax, f_srax, x_srax) SUN4V_OPS_I(X, addcc, f_addcc, x_addcc)                     \
  SUN4V_OPS_I(X, andcc, f_andcc, x_andcc) SUN4V_OPS_I(X, orcc, f_orcc, x_orcc)                     \
  SUN4V_OPS_I(X, xorcc, f_xorcc, x_xorcc) SUN4V_OPS_I(X, subcc, f_subcc, x_subcc)                  \
  SUN4V_OPS_I(X, andncc, f_andncc, x_andncc) SUN4V_OPS_I(X, orncc, f_orncc, x_orncc)               \
  SUN4V_OPS_I(X, xnorcc, f_xnorcc, x_xnorcc) SUN4V_OPS_I(X, addccc, f_addccc, x_addccc)            \
  SUN4V_OPS_I(X, subccc, f_subccc, x_subccc) SUN4V_OPS_I(X, movcc, f_movcc, x_movcc)               \
  SUN4V_OPS_I(X, movr, f_movr, x_movr) X(sethi, f_sethi, x_sethi) X(nop, f_nop, x_nop)
#define SUN4V_OPS_BFIXED(X, a, an)                                                                 \
  X(b##an##_1_0, (f_bfixed<a, 1, 0>), (x_bfixed<a, 1, 0>))                                         \
  X(b##an##_9_0, (f_bfixed<a, 9, 0>), (x_bfixed<a, 9, 0>))                                         \
  X(b##an##_2_0, (f_bfixed<a, 2, 0>), (x_bfixed<a, 2, 0>))                                         \
  X(b##an##_10_0, (f_bfixed<a, 10, 0>), (x_bfixed<a, 10, 0>))                                      \
  X(b##an##_3_0, (f_bfixed<a, 3, 0>), (x_bfixed<a, 3, 0>))                                         \
  X(b##an##_11_0, (f_bfixed<a, 11, 0>), (x_bfixed<a, 11, 0>))                                      \
  X(b##an##_4_0, (f_bfixed<a, 4, 0>), (x_bfixed<a, 4, 0>))                                         \
  X(b##an##_12_0, (f_bfixed<a, 12, 0>), (x_bfixed<a, 12, 0>))                                      \
  X(b##an##_5_0, (f_bfixed<a, 5, 0>), (x_bfixed<a, 5, 0>))                                         \
  X(b##an##_13_0, (f_bfixed<a, 13, 0>), (x_bfixed<a, 13, 0>))                                      \
  X(b##an##_1_1, (f_bfixed<a, 1, 1>), (x_bfixed<a, 1, 1>))                                         \
  X(b##an##_9_1, (f_bfixed<a, 9, 1>), (x_bfixed<a, 9, 1>))                                         \
  X(b##an##_3_1, (f_bfixed<a, 3, 1>), (x_bfixed<a, 3, 1>))                                         \
  X(b##an##_11_1, (f_bfixed<a, 11, 1>), (x_bfixed<a, 11, 1>))                                      \
  X(b##an##_2_1, (f_bfixed<a, 2, 1>), (x_bfixed<a, 2, 1>))                                         \
  X(b##an##_10_1, (f_bfixed<a, 10, 1>), (x_bfixed<a, 10, 1>))
#define SUN4V_OPS_BRANCH(X)                                                                        \
  SUN4V_OPS_BFIXED(X, false, ) SUN4V_OPS_BFIXED(X, true, a)                                        \
  X(bcond, f_bcond<false>, x_bcond<false>) X(bcond_a, f_bcond<true>, x_bcond<true>)                \
  X(bnever, f_bnever<false>, x_bnever<false>) X(bnever_a, f_bnever<true>, x_bnever<true>)          \
  X(breg, f_breg<false>, x_breg<false>) X(breg_a, f_breg<true>, x_breg<true>)                      \
  X(balways, f_balways, x_balways) X(balways_a, f_balways_annul, x_balways_annul)                  \
  X(call, f_call, x_call) SUN4V_OPS_I(X, jmpl, f_jmpl, x_jmpl)                                     \
  SUN4V_OPS_I(X, return, f_return, x_return) SUN4V_OPS_I(X, save, f_save, x_save)                  \
  SUN4V_OPS_I(X, restore, f_restore, x_restore)
#define SUN4V_OPS_LDST(X, id, T, S)                                                                \
  X(ld##id##_r, (f_ld<false, T, S>), (x_ld<false, T, S>)) X(ld##id##_i, (f_ld<true, T, S>), (x_ld<true, T, S>))
#define SUN4V_OPS_ST(X, id, T)                                                                     \
  X(st##id##_r, (f_st<false, T>), (x_st<false, T>)) X(st##id##_i, (f_st<true, T>), (x_st<true, T>))
#define SUN4V_OPS_MEM(X)                                                                           \
  SUN4V_OPS_LDST(X, uw, uint32_t, uint32_t) SUN4V_OPS_LDST(X, ub, uint8_t, uint8_t)                \
  SUN4V_OPS_LDST(X, uh, uint16_t, uint16_t) SUN4V_OPS_LDST(X, sw, uint32_t, int32_t)               \
  SUN4V_OPS_LDST(X, sb, uint8_t, int8_t) SUN4V_OPS_LDST(X, sh, uint16_t, int16_t)                  \
  SUN4V_OPS_LDST(X, x, uint64_t, uint64_t) SUN4V_OPS_ST(X, w, uint32_t) SUN4V_OPS_ST(X, b, uint8_t) \
  SUN4V_OPS_ST(X, h, uint16_t) SUN4V_OPS_ST(X, x, uint64_t) SUN4V_OPS_I(X, ldd, f_ldd, x_ldd)      \
  SUN4V_OPS_I(X, std, f_std, x_std)
#define SUN4V_FAST_OPS(X) SUN4V_OPS_ALU(X) SUN4V_OPS_BRANCH(X) SUN4V_OPS_MEM(X)
