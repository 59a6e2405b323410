// The common operations, each defined once as a body over (pc, npc) that the handlers run on the
// processor's state and the threaded run loop runs inline with pc and npc in host registers.
// A body returns true having done the whole instruction, or false having changed nothing (a trap
// to take, a soft-TLB miss): its handler then does the instruction in full.
// Bodies and their helpers are always_inline: the threaded loop holds all of them in one function,
// past the size at which the compiler stops inlining by itself (the condition-code builders then
// become calls on every cc operation).
#pragma once

#include "cpu/exec.h"

namespace sun4v::ops {

[[gnu::always_inline]] inline void step(uint64_t &pc, uint64_t &npc) {
  pc = npc;
  npc += 4;
}

// An integer condition over one NZVC nibble, for conditions known at compile time.
constexpr bool icond_bits(unsigned cond, unsigned f) {
  bool n = f & 8, z = f & 4, v = f & 2, c = f & 1, r = false;
  switch (cond & 7) {
    case 1: r = z; break;
    case 2: r = z || (n != v); break;
    case 3: r = n != v; break;
    case 4: r = c || z; break;
    case 5: r = c; break;
    case 6: r = n; break;
    case 7: r = v; break;
  }
  return (cond & 8) ? !r : r;
}
template <unsigned CC>
constexpr unsigned nibble(uint8_t ccr) {
  return CC ? ccr >> 4 : ccr & 15u;
}

// The condition codes as the handlers see them: CCR in the processor state.
struct StateFlags {
  Cpu &c;
  uint8_t get() const { return c.st.ccr; }
  void set(uint8_t v) { c.st.ccr = v; }
  void set_sub(uint64_t a, uint64_t b) { c.st.ccr = cc_sub_fast(a, b); }
  void set_logic(uint64_t r) { c.st.ccr = cc_nz(r); }
  bool test(unsigned cond, unsigned cc) const { return ccond(c, cond, cc); }
  template <unsigned COND, unsigned CC>
  bool test() const {
    return icond(COND, nibble<CC>(c.st.ccr));
  }
};

// The threaded loop's: the operands of the last SUBcc, or the result of the last logical cc
// operation, kept in host registers until a branch tests them directly; CCR itself once anything
// else reads it (materialise() before every handler and at the loop's end).
struct LazyFlags {
  enum Kind : uint8_t { InState, Sub, Logic };
  Cpu &c;
  Kind kind = InState;
  uint64_t a = 0, b = 0;
  [[gnu::always_inline]] void materialise() {
    if (kind == Sub) c.st.ccr = cc_sub_fast(a, b);
    else if (kind == Logic) c.st.ccr = cc_nz(a);
    kind = InState;
  }
  [[gnu::always_inline]] uint8_t get() {
    materialise();
    return c.st.ccr;
  }
  void set(uint8_t v) {
    kind = InState;
    c.st.ccr = v;
  }
  void set_sub(uint64_t x, uint64_t y) {
    kind = Sub;
    a = x;
    b = y;
  }
  void set_logic(uint64_t r) {
    kind = Logic;
    a = r;
  }
  [[gnu::always_inline]] bool test(unsigned cond, unsigned cc) { return icond(cond, cc ? get() >> 4 : get() & 15); }
  template <unsigned COND, unsigned CC>
  [[gnu::always_inline]] bool test() {
    if (kind == Sub) return icond_bits(COND, nibble<CC>(cc_sub_fast(a, b)));
    if (kind == Logic) return icond_bits(COND, nibble<CC>(cc_nz(a)));
    return icond(COND, nibble<CC>(c.st.ccr));
  }
};

// ---- Integer arithmetic, logic and shifts ----

#define SUN4V_ALU(name, expr)                                                                                \
  template <bool I, class F>                                                                                 \
  [[gnu::always_inline]] inline bool f_##name(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc, F &&fl) { \
    uint64_t a = c.st.r[in.rs1], b = op2v<I>(c, in);                                                         \
    (void)a, (void)b, (void)fl;                                                                              \
    c.st.r[in.rd] = (expr);                                                                                  \
    step(pc, npc);                                                                                           \
    return true;                                                                                             \
  }                                                                                                          \
  template <bool I>                                                                                          \
  void x_##name(Cpu &c, const Insn &in) {                                                                    \
    f_##name<I>(c, in, c.st.pc, c.st.npc, StateFlags{c});                                                    \
  }
#define SUN4V_ALUCC(name, expr, ccexpr)                                                                      \
  template <bool I, class F>                                                                                 \
  [[gnu::always_inline]] inline bool f_##name(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc, F &&fl) { \
    uint64_t a = c.st.r[in.rs1], b = op2v<I>(c, in);                                                         \
    uint64_t r = (expr);                                                                                     \
    ccexpr;                                                                                                  \
    c.st.r[in.rd] = r;                                                                                       \
    step(pc, npc);                                                                                           \
    return true;                                                                                             \
  }                                                                                                          \
  template <bool I>                                                                                          \
  void x_##name(Cpu &c, const Insn &in) {                                                                    \
    f_##name<I>(c, in, c.st.pc, c.st.npc, StateFlags{c});                                                    \
  }

SUN4V_ALU(add, a + b)
SUN4V_ALU(and, a &b)
SUN4V_ALU(or, a | b)
SUN4V_ALU(xor, a ^ b)
SUN4V_ALU(sub, a - b)
SUN4V_ALU(andn, a & ~b)
SUN4V_ALU(orn, a | ~b)
SUN4V_ALU(xnor, ~(a ^ b))
SUN4V_ALU(addc, a + b + (fl.get() & 1))
SUN4V_ALU(subc, a - b - (fl.get() & 1))
SUN4V_ALU(mulx, a *b)
SUN4V_ALU(sll, a << (b & 31))
SUN4V_ALU(srl, static_cast<uint64_t>(static_cast<uint32_t>(a) >> (b & 31)))
SUN4V_ALU(sra, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(a)) >> (b & 31)))
SUN4V_ALU(sllx, a << (b & 63))
SUN4V_ALU(srlx, a >> (b & 63))
SUN4V_ALU(srax, static_cast<uint64_t>(static_cast<int64_t>(a) >> (b & 63)))

SUN4V_ALUCC(addcc, a + b, fl.set(cc_add_fast(a, b)))
SUN4V_ALUCC(andcc, a &b, fl.set_logic(r))
SUN4V_ALUCC(orcc, a | b, fl.set_logic(r))
SUN4V_ALUCC(xorcc, a ^ b, fl.set_logic(r))
SUN4V_ALUCC(subcc, a - b, fl.set_sub(a, b))
SUN4V_ALUCC(andncc, a & ~b, fl.set_logic(r))
SUN4V_ALUCC(orncc, a | ~b, fl.set_logic(r))
SUN4V_ALUCC(xnorcc, ~(a ^ b), fl.set_logic(r))
SUN4V_ALUCC(addccc, a + b + (fl.get() & 1), fl.set(cc_add(a, b, r)))
SUN4V_ALUCC(subccc, a - b - (fl.get() & 1), fl.set(cc_sub(a, b, r)))

#undef SUN4V_ALU
#undef SUN4V_ALUCC

template <class F>
[[gnu::always_inline]] inline bool f_sethi(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc, F &&) {
  c.st.r[in.rd] = static_cast<uint32_t>(in.imm);
  step(pc, npc);
  return true;
}
inline void x_sethi(Cpu &c, const Insn &in) { f_sethi(c, in, c.st.pc, c.st.npc, StateFlags{c}); }
template <class F>
[[gnu::always_inline]] inline bool f_nop(Cpu &, const Insn &, uint64_t &pc, uint64_t &npc, F &&) {
  step(pc, npc);
  return true;
}
inline void x_nop(Cpu &c, const Insn &in) { f_nop(c, in, c.st.pc, c.st.npc, StateFlags{c}); }

// MOVcc on icc/xcc: x = cond | cc << 4.
template <bool I, class F>
[[gnu::always_inline]] inline bool f_movcc(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc, F &&fl) {
  if (fl.test(in.x & 15, in.x >> 4)) c.st.r[in.rd] = op2v<I>(c, in);
  step(pc, npc);
  return true;
}
template <bool I>
void x_movcc(Cpu &c, const Insn &in) {
  f_movcc<I>(c, in, c.st.pc, c.st.npc, StateFlags{c});
}

template <bool I, class F>
[[gnu::always_inline]] inline bool f_movr(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc, F &&) {
  if (rcond(in.x, c.st.r[in.rs1])) c.st.r[in.rd] = op2v<I>(c, in);
  step(pc, npc);
  return true;
}
template <bool I>
void x_movr(Cpu &c, const Insn &in) {
  f_movr<I>(c, in, c.st.pc, c.st.npc, StateFlags{c});
}

// ---- Control transfer ----
// Annulment rules in one place: taken conditional branches run their delay slot; untaken
// ones skip it when annulled; "always" with the annul bit skips it too.

[[gnu::always_inline]] inline uint64_t target(const Cpu &c, uint64_t pc, int32_t disp) {
  return (pc + static_cast<uint64_t>(static_cast<int64_t>(disp))) & c.addr_mask();
}
[[gnu::always_inline]] inline void take(uint64_t &pc, uint64_t &npc, uint64_t t) {
  pc = npc;
  npc = t;
}
template <bool A>
[[gnu::always_inline]] inline void not_taken(uint64_t &pc, uint64_t &npc) {
  if constexpr (A) {
    pc = npc + 4;
    npc += 8;
  } else {
    step(pc, npc);
  }
}

// x = cond | cc << 4 (cc: 0 icc, 1 xcc)
template <bool A, class F>
[[gnu::always_inline]] inline bool f_bcond(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc, F &&fl) {
  if (fl.test(in.x & 15, in.x >> 4)) take(pc, npc, target(c, pc, in.imm));
  else not_taken<A>(pc, npc);
  return true;
}
// Specialised common conditions.
template <bool A, unsigned COND, unsigned CC, class F>
[[gnu::always_inline]] inline bool f_bfixed(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc, F &&fl) {
  if (fl.template test<COND, CC>()) take(pc, npc, target(c, pc, in.imm));
  else not_taken<A>(pc, npc);
  return true;
}
template <class F>
[[gnu::always_inline]] inline bool f_balways(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc, F &&) {
  take(pc, npc, target(c, pc, in.imm));
  return true;
}
template <class F>
[[gnu::always_inline]] inline bool f_balways_annul(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc, F &&) {
  uint64_t t = target(c, pc, in.imm);
  pc = t;
  npc = t + 4;
  return true;
}
template <bool A, class F>
[[gnu::always_inline]] inline bool f_bnever(Cpu &, const Insn &, uint64_t &pc, uint64_t &npc, F &&) {
  not_taken<A>(pc, npc);
  return true;
}
// BPr: x = rcond
template <bool A, class F>
[[gnu::always_inline]] inline bool f_breg(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc, F &&) {
  if (rcond(in.x, c.st.r[in.rs1])) take(pc, npc, target(c, pc, in.imm));
  else not_taken<A>(pc, npc);
  return true;
}
// BPr with the condition known at compile time (BRZ, BRNZ: the common ones).
template <bool A, unsigned RC, class F>
[[gnu::always_inline]] inline bool f_brfixed(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc, F &&) {
  bool t = RC == 1 ? c.st.r[in.rs1] == 0 : c.st.r[in.rs1] != 0;
  if (t) take(pc, npc, target(c, pc, in.imm));
  else not_taken<A>(pc, npc);
  return true;
}
template <class F>
[[gnu::always_inline]] inline bool f_call(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc, F &&) {
  c.st.r[15] = pc;
  take(pc, npc, target(c, pc, in.imm));
  return true;
}

template <bool A>
void x_bcond(Cpu &c, const Insn &in) {
  f_bcond<A>(c, in, c.st.pc, c.st.npc, StateFlags{c});
}
template <bool A, unsigned COND, unsigned CC>
void x_bfixed(Cpu &c, const Insn &in) {
  f_bfixed<A, COND, CC>(c, in, c.st.pc, c.st.npc, StateFlags{c});
}
inline void x_balways(Cpu &c, const Insn &in) { f_balways(c, in, c.st.pc, c.st.npc, StateFlags{c}); }
inline void x_balways_annul(Cpu &c, const Insn &in) { f_balways_annul(c, in, c.st.pc, c.st.npc, StateFlags{c}); }
template <bool A>
void x_bnever(Cpu &c, const Insn &in) {
  f_bnever<A>(c, in, c.st.pc, c.st.npc, StateFlags{c});
}
template <bool A>
void x_breg(Cpu &c, const Insn &in) {
  f_breg<A>(c, in, c.st.pc, c.st.npc, StateFlags{c});
}
template <bool A, unsigned RC>
void x_brfixed(Cpu &c, const Insn &in) {
  f_brfixed<A, RC>(c, in, c.st.pc, c.st.npc, StateFlags{c});
}
inline void x_call(Cpu &c, const Insn &in) { f_call(c, in, c.st.pc, c.st.npc, StateFlags{c}); }

// Whether a pc-relative transfer is taken: the threaded loop's own-page forms of these (target
// and delay slot on the transfer's page) test this and step their slots without computing a pc.
template <unsigned COND, unsigned CC, class F>
[[gnu::always_inline]] inline bool t_bfixed(Cpu &, const Insn &, F &&fl) {
  return fl.template test<COND, CC>();
}
template <class F>
[[gnu::always_inline]] inline bool t_bcond(Cpu &, const Insn &in, F &&fl) {
  return fl.test(in.x & 15, in.x >> 4);
}
template <class F>
[[gnu::always_inline]] inline bool t_breg(Cpu &c, const Insn &in, F &&) {
  return rcond(in.x, c.st.r[in.rs1]);
}
template <unsigned RC, class F>
[[gnu::always_inline]] inline bool t_brfixed(Cpu &c, const Insn &in, F &&) {
  return RC == 1 ? c.st.r[in.rs1] == 0 : c.st.r[in.rs1] != 0;
}
template <class F>
[[gnu::always_inline]] inline bool t_balways(Cpu &, const Insn &, F &&) {
  return true;
}

// JMPL and RETURN: a misaligned target (and for RETURN a window to fill) is the handler's.
template <bool I>
[[gnu::always_inline]] inline uint64_t jump_target(const Cpu &c, const Insn &in) {
  return (c.st.r[in.rs1] + op2v<I>(c, in)) & c.addr_mask();
}
inline void misaligned_jump(Cpu &c, uint64_t t) {
  c.mmu().report_data_fault(MMU_FT_UNALIGNED, t, c.implicit_ctx(), false);
  c.trap(TT_MEM_ADDRESS_NOT_ALIGNED);
}

template <bool I, class F>
[[gnu::always_inline]] inline bool f_jmpl(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc, F &&) {
  uint64_t t = jump_target<I>(c, in);
  if (t & 3) return false;
  c.st.r[in.rd] = pc;
  take(pc, npc, t);
  return true;
}
template <bool I>
void x_jmpl(Cpu &c, const Insn &in) {
  if (!f_jmpl<I>(c, in, c.st.pc, c.st.npc, StateFlags{c})) misaligned_jump(c, jump_target<I>(c, in));
}

template <bool I, class F>
[[gnu::always_inline]] inline bool f_return(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc, F &&) {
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
  if (f_return<I>(c, in, c.st.pc, c.st.npc, StateFlags{c})) return;
  uint64_t t = jump_target<I>(c, in);
  if (t & 3) misaligned_jump(c, t);
  else c.fill_trap();
}

// ---- SAVE and RESTORE ----

template <bool I, class F>
[[gnu::always_inline]] inline bool f_save(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc, F &&) {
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
  if (f_save<I>(c, in, c.st.pc, c.st.npc, StateFlags{c})) return;
  if (c.st.cansave == 0) c.spill_trap();
  else c.clean_window_trap();
}

template <bool I, class F>
[[gnu::always_inline]] inline bool f_restore(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc, F &&) {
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
  if (!f_restore<I>(c, in, c.st.pc, c.st.npc, StateFlags{c})) c.fill_trap();
}

// ---- Implicit-space loads and stores ----
// The body is the soft-TLB hit; the handler adds the slow path (translation, traps, code pages).

template <bool I>
[[gnu::always_inline]] inline uint64_t ea(const Cpu &c, const Insn &in) {
  return (c.st.r[in.rs1] + op2v<I>(c, in)) & c.addr_mask();
}

template <bool I, class T, class S, class F>
[[gnu::always_inline]] inline bool f_ld(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc, F &&) {
  T v;
  if (!c.load_hit<T>(ea<I>(c, in), v)) return false;
  c.st.r[in.rd] = static_cast<uint64_t>(static_cast<S>(v));
  step(pc, npc);
  return true;
}
template <bool I, class T, class S>
void x_ld(Cpu &c, const Insn &in) {
  if (f_ld<I, T, S>(c, in, c.st.pc, c.st.npc, StateFlags{c})) return;
  uint64_t v;
  if (!c.load_slow(ea<I>(c, in), sizeof(T), v)) return;
  c.st.r[in.rd] = static_cast<uint64_t>(static_cast<S>(static_cast<T>(v)));
  c.next();
}

// rd is a source register number here.
template <bool I, class T, class F>
[[gnu::always_inline]] inline bool f_st(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc, F &&) {
  if (!c.store_hit<T>(ea<I>(c, in), static_cast<T>(c.st.r[in.rd]))) return false;
  step(pc, npc);
  return true;
}
template <bool I, class T>
void x_st(Cpu &c, const Insn &in) {
  if (f_st<I, T>(c, in, c.st.pc, c.st.npc, StateFlags{c})) return;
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
template <bool I, class F>
[[gnu::always_inline]] inline bool f_ldd(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc, F &&) {
  uint64_t v;
  if (!c.load_hit<uint64_t>(ea<I>(c, in), v)) return false;
  ldd_result(c, in, v);
  step(pc, npc);
  return true;
}
template <bool I>
void x_ldd(Cpu &c, const Insn &in) {
  if (f_ldd<I>(c, in, c.st.pc, c.st.npc, StateFlags{c})) return;
  uint64_t v;
  if (!c.load_slow(ea<I>(c, in), 8, v)) return;
  ldd_result(c, in, v);
  c.next();
}
template <bool I, class F>
[[gnu::always_inline]] inline bool f_std(Cpu &c, const Insn &in, uint64_t &pc, uint64_t &npc, F &&) {
  if (!c.store_hit<uint64_t>(ea<I>(c, in), std_value(c, in))) return false;
  step(pc, npc);
  return true;
}
template <bool I>
void x_std(Cpu &c, const Insn &in) {
  if (f_std<I>(c, in, c.st.pc, c.st.npc, StateFlags{c})) return;
  if (!c.store_slow(ea<I>(c, in), 8, std_value(c, in))) return;
  c.next();
}

}  // namespace sun4v::ops

// The operations the threaded loop runs inline: X(label, body, handler), both I forms where an
// operation has them. Everything else goes through its handler.
// clang-format off
#define SUN4V_OPS_I(X, id, f, h) X(id##_r, f<false>, h<false>) X(id##_i, f<true>, h<true>)
#define SUN4V_OPS_ALU(X) \
  SUN4V_OPS_I(X, add, f_add, x_add) \
  SUN4V_OPS_I(X, and, f_and, x_and) \
  SUN4V_OPS_I(X, or, f_or, x_or) \
  SUN4V_OPS_I(X, xor, f_xor, x_xor) \
  SUN4V_OPS_I(X, sub, f_sub, x_sub) \
  SUN4V_OPS_I(X, andn, f_andn, x_andn) \
  SUN4V_OPS_I(X, orn, f_orn, x_orn) \
  SUN4V_OPS_I(X, xnor, f_xnor, x_xnor) \
  SUN4V_OPS_I(X, addc, f_addc, x_addc) \
  SUN4V_OPS_I(X, subc, f_subc, x_subc) \
  SUN4V_OPS_I(X, mulx, f_mulx, x_mulx) \
  SUN4V_OPS_I(X, sll, f_sll, x_sll) \
  SUN4V_OPS_I(X, srl, f_srl, x_srl) \
  SUN4V_OPS_I(X, sra, f_sra, x_sra) \
  SUN4V_OPS_I(X, sllx, f_sllx, x_sllx) \
  SUN4V_OPS_I(X, srlx, f_srlx, x_srlx) \
  SUN4V_OPS_I(X, srax, f_srax, x_srax) \
  SUN4V_OPS_I(X, addcc, f_addcc, x_addcc) \
  SUN4V_OPS_I(X, andcc, f_andcc, x_andcc) \
  SUN4V_OPS_I(X, orcc, f_orcc, x_orcc) \
  SUN4V_OPS_I(X, xorcc, f_xorcc, x_xorcc) \
  SUN4V_OPS_I(X, subcc, f_subcc, x_subcc) \
  SUN4V_OPS_I(X, andncc, f_andncc, x_andncc) \
  SUN4V_OPS_I(X, orncc, f_orncc, x_orncc) \
  SUN4V_OPS_I(X, xnorcc, f_xnorcc, x_xnorcc) \
  SUN4V_OPS_I(X, addccc, f_addccc, x_addccc) \
  SUN4V_OPS_I(X, subccc, f_subccc, x_subccc) \
  SUN4V_OPS_I(X, movcc, f_movcc, x_movcc) \
  SUN4V_OPS_I(X, movr, f_movr, x_movr) \
  X(sethi, f_sethi, x_sethi) \
  X(nop, f_nop, x_nop)
#define SUN4V_OPS_BFIXED(X, a, an) \
  X(b##an##_1_0, (f_bfixed<a, 1, 0>), (x_bfixed<a, 1, 0>)) \
  X(b##an##_9_0, (f_bfixed<a, 9, 0>), (x_bfixed<a, 9, 0>)) \
  X(b##an##_2_0, (f_bfixed<a, 2, 0>), (x_bfixed<a, 2, 0>)) \
  X(b##an##_10_0, (f_bfixed<a, 10, 0>), (x_bfixed<a, 10, 0>)) \
  X(b##an##_3_0, (f_bfixed<a, 3, 0>), (x_bfixed<a, 3, 0>)) \
  X(b##an##_11_0, (f_bfixed<a, 11, 0>), (x_bfixed<a, 11, 0>)) \
  X(b##an##_4_0, (f_bfixed<a, 4, 0>), (x_bfixed<a, 4, 0>)) \
  X(b##an##_12_0, (f_bfixed<a, 12, 0>), (x_bfixed<a, 12, 0>)) \
  X(b##an##_5_0, (f_bfixed<a, 5, 0>), (x_bfixed<a, 5, 0>)) \
  X(b##an##_13_0, (f_bfixed<a, 13, 0>), (x_bfixed<a, 13, 0>)) \
  X(b##an##_1_1, (f_bfixed<a, 1, 1>), (x_bfixed<a, 1, 1>)) \
  X(b##an##_9_1, (f_bfixed<a, 9, 1>), (x_bfixed<a, 9, 1>)) \
  X(b##an##_3_1, (f_bfixed<a, 3, 1>), (x_bfixed<a, 3, 1>)) \
  X(b##an##_11_1, (f_bfixed<a, 11, 1>), (x_bfixed<a, 11, 1>)) \
  X(b##an##_2_1, (f_bfixed<a, 2, 1>), (x_bfixed<a, 2, 1>)) \
  X(b##an##_10_1, (f_bfixed<a, 10, 1>), (x_bfixed<a, 10, 1>))
#define SUN4V_OPS_BRANCH(X) \
  SUN4V_OPS_BFIXED(X, false, ) \
  SUN4V_OPS_BFIXED(X, true, a) \
  X(bcond, f_bcond<false>, x_bcond<false>) \
  X(bcond_a, f_bcond<true>, x_bcond<true>) \
  X(bnever, f_bnever<false>, x_bnever<false>) \
  X(bnever_a, f_bnever<true>, x_bnever<true>) \
  X(breg, f_breg<false>, x_breg<false>) \
  X(breg_a, f_breg<true>, x_breg<true>) \
  X(brz, (f_brfixed<false, 1>), (x_brfixed<false, 1>)) \
  X(brz_a, (f_brfixed<true, 1>), (x_brfixed<true, 1>)) \
  X(brnz, (f_brfixed<false, 5>), (x_brfixed<false, 5>)) \
  X(brnz_a, (f_brfixed<true, 5>), (x_brfixed<true, 5>)) \
  X(balways, f_balways, x_balways) \
  X(balways_a, f_balways_annul, x_balways_annul) \
  X(call, f_call, x_call) \
  SUN4V_OPS_I(X, jmpl, f_jmpl, x_jmpl) \
  SUN4V_OPS_I(X, return, f_return, x_return)
#define SUN4V_OPS_WIN(X) \
  SUN4V_OPS_I(X, save, f_save, x_save) \
  SUN4V_OPS_I(X, restore, f_restore, x_restore)
#define SUN4V_OPS_LD(X, id, T, S) \
  X(ld##id##_r, (f_ld<false, T, S>), (x_ld<false, T, S>)) \
  X(ld##id##_i, (f_ld<true, T, S>), (x_ld<true, T, S>))
#define SUN4V_OPS_ST(X, id, T) \
  X(st##id##_r, (f_st<false, T>), (x_st<false, T>)) \
  X(st##id##_i, (f_st<true, T>), (x_st<true, T>))
#define SUN4V_OPS_MEM(X) \
  SUN4V_OPS_LD(X, uw, uint32_t, uint32_t) \
  SUN4V_OPS_LD(X, ub, uint8_t, uint8_t) \
  SUN4V_OPS_LD(X, uh, uint16_t, uint16_t) \
  SUN4V_OPS_LD(X, sw, uint32_t, int32_t) \
  SUN4V_OPS_LD(X, sb, uint8_t, int8_t) \
  SUN4V_OPS_LD(X, sh, uint16_t, int16_t) \
  SUN4V_OPS_LD(X, x, uint64_t, uint64_t) \
  SUN4V_OPS_ST(X, w, uint32_t) \
  SUN4V_OPS_ST(X, b, uint8_t) \
  SUN4V_OPS_ST(X, h, uint16_t) \
  SUN4V_OPS_ST(X, x, uint64_t) \
  SUN4V_OPS_I(X, ldd, f_ldd, x_ldd) \
  SUN4V_OPS_I(X, std, f_std, x_std)
#define SUN4V_FAST_OPS(X) SUN4V_OPS_ALU(X) SUN4V_OPS_BRANCH(X) SUN4V_OPS_MEM(X) SUN4V_OPS_WIN(X)
// The own-page forms of the pc-relative transfers whose taken form runs its delay slot:
// X(label, label of the general form, taken test, annul bit, handler).
#define SUN4V_LOCAL_BFIXED(X, a, an) \
  X(l##an##_1_0, b##an##_1_0, (t_bfixed<1, 0>), a, (x_bfixed<a, 1, 0>)) \
  X(l##an##_9_0, b##an##_9_0, (t_bfixed<9, 0>), a, (x_bfixed<a, 9, 0>)) \
  X(l##an##_2_0, b##an##_2_0, (t_bfixed<2, 0>), a, (x_bfixed<a, 2, 0>)) \
  X(l##an##_10_0, b##an##_10_0, (t_bfixed<10, 0>), a, (x_bfixed<a, 10, 0>)) \
  X(l##an##_3_0, b##an##_3_0, (t_bfixed<3, 0>), a, (x_bfixed<a, 3, 0>)) \
  X(l##an##_11_0, b##an##_11_0, (t_bfixed<11, 0>), a, (x_bfixed<a, 11, 0>)) \
  X(l##an##_4_0, b##an##_4_0, (t_bfixed<4, 0>), a, (x_bfixed<a, 4, 0>)) \
  X(l##an##_12_0, b##an##_12_0, (t_bfixed<12, 0>), a, (x_bfixed<a, 12, 0>)) \
  X(l##an##_5_0, b##an##_5_0, (t_bfixed<5, 0>), a, (x_bfixed<a, 5, 0>)) \
  X(l##an##_13_0, b##an##_13_0, (t_bfixed<13, 0>), a, (x_bfixed<a, 13, 0>)) \
  X(l##an##_1_1, b##an##_1_1, (t_bfixed<1, 1>), a, (x_bfixed<a, 1, 1>)) \
  X(l##an##_9_1, b##an##_9_1, (t_bfixed<9, 1>), a, (x_bfixed<a, 9, 1>)) \
  X(l##an##_3_1, b##an##_3_1, (t_bfixed<3, 1>), a, (x_bfixed<a, 3, 1>)) \
  X(l##an##_11_1, b##an##_11_1, (t_bfixed<11, 1>), a, (x_bfixed<a, 11, 1>)) \
  X(l##an##_2_1, b##an##_2_1, (t_bfixed<2, 1>), a, (x_bfixed<a, 2, 1>)) \
  X(l##an##_10_1, b##an##_10_1, (t_bfixed<10, 1>), a, (x_bfixed<a, 10, 1>))
#define SUN4V_LOCAL_OPS(X) \
  SUN4V_LOCAL_BFIXED(X, false, ) \
  SUN4V_LOCAL_BFIXED(X, true, a) \
  X(lcond, bcond, t_bcond, false, x_bcond<false>) \
  X(lcond_a, bcond_a, t_bcond, true, x_bcond<true>) \
  X(lreg, breg, t_breg, false, x_breg<false>) \
  X(lreg_a, breg_a, t_breg, true, x_breg<true>) \
  X(lrz, brz, t_brfixed<1>, false, (x_brfixed<false, 1>)) \
  X(lrz_a, brz_a, t_brfixed<1>, true, (x_brfixed<true, 1>)) \
  X(lrnz, brnz, t_brfixed<5>, false, (x_brfixed<false, 5>)) \
  X(lrnz_a, brnz_a, t_brfixed<5>, true, (x_brfixed<true, 5>)) \
  X(lalways, balways, t_balways, false, x_balways)
// The same list with the control transfers through Y: the others, when they complete, always go
// on to the next instruction (pc + 4, npc + 4).
#define SUN4V_FAST_OPS_SPLIT(X, Y) SUN4V_OPS_ALU(X) SUN4V_OPS_BRANCH(Y) SUN4V_OPS_MEM(X) SUN4V_OPS_WIN(X)
// clang-format on
