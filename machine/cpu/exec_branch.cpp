// Control transfer: Bicc, BPcc, BPr, CALL, JMPL and RETURN, with delay slots and annulment.
#include "cpu/exec.h"
#include "cpu/ops.h"

namespace sun4v {

using namespace ops;

namespace {

// "ba,a ." spins for ever; "ba ." spins when its delay slot is a nop and it is not itself in a
// delay slot. Either way the processor waits.
void b_self_annul(Cpu &c, const Insn &) {
  if (c.st.npc == c.st.pc + 4) {
    c.self_branch(true);
    return;
  }
  c.st.npc = c.st.pc + 4;
}
void b_self(Cpu &c, const Insn &in) {
  uint64_t pc = c.st.pc;
  if (c.st.npc == pc + 4 && ((pc + 4) & 0x1fff) != 0) {
    const Insn &slot = (&in)[1];
    uint32_t w = c.fetch_word_for_slot(slot);
    if (w == 0x01000000) {
      c.self_branch(false);
      return;
    }
  }
  take(c.st.pc, c.st.npc, pc);
}

template <bool A>
InsnFn cond_fn(unsigned cond, unsigned cc) {
  if (cc == 0) {
    switch (cond) {
      case 1: return x_bfixed<A, 1, 0>;
      case 9: return x_bfixed<A, 9, 0>;
      case 2: return x_bfixed<A, 2, 0>;
      case 10: return x_bfixed<A, 10, 0>;
      case 3: return x_bfixed<A, 3, 0>;
      case 11: return x_bfixed<A, 11, 0>;
      case 4: return x_bfixed<A, 4, 0>;
      case 12: return x_bfixed<A, 12, 0>;
      case 5: return x_bfixed<A, 5, 0>;
      case 13: return x_bfixed<A, 13, 0>;
    }
  } else {
    switch (cond) {
      case 1: return x_bfixed<A, 1, 1>;
      case 9: return x_bfixed<A, 9, 1>;
      case 3: return x_bfixed<A, 3, 1>;
      case 11: return x_bfixed<A, 11, 1>;
      case 2: return x_bfixed<A, 2, 1>;
      case 10: return x_bfixed<A, 10, 1>;
    }
  }
  return x_bcond<A>;
}

Insn cond_branch(unsigned cond, bool a, unsigned cc, int32_t disp) {
  Insn in{nullptr, 0, 0, 0, static_cast<uint8_t>(cond | (cc << 4)), disp};
  if (cond == 8) {
    if (disp == 0) in.fn = a ? b_self_annul : b_self;
    else in.fn = a ? x_balways_annul : x_balways;
  } else if (cond == 0) {
    in.fn = a ? x_bnever<true> : x_bnever<false>;
  } else {
    in.fn = a ? cond_fn<true>(cond, cc) : cond_fn<false>(cond, cc);
  }
  return in;
}

}  // namespace

Insn decode_branch(uint32_t w) {
  if (f_op(w) == 1) return Insn{x_call, 0, 0, 0, 0, static_cast<int32_t>(w << 2)};
  if (f_op(w) == 2) {
    Insn in = mk3(nullptr, w);
    if (f_op3(w) == 0x38) in.fn = f_i(w) ? x_jmpl<true> : x_jmpl<false>;
    else in.fn = f_i(w) ? x_return<true> : x_return<false>;
    return in;
  }
  bool a = f_a(w);
  unsigned cond = f_cond(w);
  switch (f_op2(w)) {
    case 1: {  // BPcc
      unsigned cc = (w >> 20) & 3;
      if (cc & 1) return illegal_insn();
      int32_t disp = (static_cast<int32_t>(w << 13) >> 13) * 4;
      return cond_branch(cond, a, cc >> 1, disp);
    }
    case 2: {  // Bicc
      int32_t disp = (static_cast<int32_t>(w << 10) >> 10) * 4;
      return cond_branch(cond, a, 0, disp);
    }
    case 3: {  // BPr
      unsigned rc = (w >> 25) & 7;
      if (((w >> 28) & 1) || rc == 0 || rc == 4) return illegal_insn();
      int32_t d16 = static_cast<int32_t>((((w >> 20) & 3) << 14) | (w & 0x3fff));
      d16 = (d16 << 16) >> 16;
      InsnFn fn = rc == 1   ? (a ? x_brfixed<true, 1> : x_brfixed<false, 1>)
                  : rc == 5 ? (a ? x_brfixed<true, 5> : x_brfixed<false, 5>)
                            : (a ? x_breg<true> : x_breg<false>);
      return Insn{fn, 0, static_cast<uint8_t>(f_rs1(w)), 0, static_cast<uint8_t>(rc), d16 * 4};
    }
    default: return illegal_insn();
  }
}

}  // namespace sun4v
