// Control transfer: Bicc, BPcc, BPr, CALL, JMPL and RETURN, with delay slots and annulment.
#include "cpu/exec.h"

namespace sun4v {

namespace {

// Annulment rules in one place: taken conditional branches run their delay slot; untaken
// ones skip it when annulled; "always" with the annul bit skips it too.
inline void take(Cpu &c, uint64_t target) {
  c.st.pc = c.st.npc;
  c.st.npc = target;
}
template <bool A>
inline void not_taken(Cpu &c) {
  if constexpr (A) {
    c.st.pc = c.st.npc + 4;
    c.st.npc += 8;
  } else {
    c.next();
  }
}

// x = cond | cc << 4 (cc: 0 icc, 1 xcc)
template <bool A>
void b_cond(Cpu &c, const Insn &in) {
  if (ccond(c, in.x & 15, in.x >> 4))
    take(c, branch_target(c, in.imm));
  else
    not_taken<A>(c);
}
// Specialised common conditions on icc.
template <bool A, unsigned COND, unsigned CC>
void b_fixed(Cpu &c, const Insn &in) {
  if (icond(COND, CC ? c.st.ccr >> 4 : c.st.ccr & 15))
    take(c, branch_target(c, in.imm));
  else
    not_taken<A>(c);
}
void b_always(Cpu &c, const Insn &in) { take(c, branch_target(c, in.imm)); }
void b_always_annul(Cpu &c, const Insn &in) {
  uint64_t t = branch_target(c, in.imm);
  c.st.pc = t;
  c.st.npc = t + 4;
}
template <bool A>
void b_never(Cpu &c, const Insn &) {
  not_taken<A>(c);
}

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
  take(c, pc);
}

// BPr: x = rcond
template <bool A>
void b_reg(Cpu &c, const Insn &in) {
  if (rcond(in.x, c.st.r[in.rs1]))
    take(c, branch_target(c, in.imm));
  else
    not_taken<A>(c);
}

void b_call(Cpu &c, const Insn &in) {
  uint64_t pc = c.st.pc;
  c.st.r[15] = pc;
  take(c, (pc + static_cast<uint64_t>(static_cast<int64_t>(in.imm))) & c.addr_mask());
}

template <bool I>
void b_jmpl(Cpu &c, const Insn &in) {
  uint64_t t = (c.st.r[in.rs1] + op2v<I>(c, in)) & c.addr_mask();
  if (t & 3) {
    c.mmu().report_data_fault(MMU_FT_UNALIGNED, t, c.implicit_ctx(), false);
    c.trap(TT_MEM_ADDRESS_NOT_ALIGNED);
    return;
  }
  c.st.r[in.rd] = c.st.pc;
  take(c, t);
}

template <bool I>
void b_return(Cpu &c, const Insn &in) {
  uint64_t t = (c.st.r[in.rs1] + op2v<I>(c, in)) & c.addr_mask();
  if (t & 3) {
    c.mmu().report_data_fault(MMU_FT_UNALIGNED, t, c.implicit_ctx(), false);
    c.trap(TT_MEM_ADDRESS_NOT_ALIGNED);
    return;
  }
  if (c.st.canrestore == 0) {
    c.fill_trap();
    return;
  }
  c.st.cansave++;
  c.st.canrestore--;
  c.set_cwp((c.st.cwp + NWINDOWS - 1) % NWINDOWS);
  take(c, t);
}

template <bool A>
InsnFn cond_fn(unsigned cond, unsigned cc) {
  if (cc == 0) {
    switch (cond) {
      case 1: return b_fixed<A, 1, 0>;
      case 9: return b_fixed<A, 9, 0>;
      case 2: return b_fixed<A, 2, 0>;
      case 10: return b_fixed<A, 10, 0>;
      case 3: return b_fixed<A, 3, 0>;
      case 11: return b_fixed<A, 11, 0>;
      case 4: return b_fixed<A, 4, 0>;
      case 12: return b_fixed<A, 12, 0>;
      case 5: return b_fixed<A, 5, 0>;
      case 13: return b_fixed<A, 13, 0>;
    }
  } else {
    switch (cond) {
      case 1: return b_fixed<A, 1, 1>;
      case 9: return b_fixed<A, 9, 1>;
      case 3: return b_fixed<A, 3, 1>;
      case 11: return b_fixed<A, 11, 1>;
      case 2: return b_fixed<A, 2, 1>;
      case 10: return b_fixed<A, 10, 1>;
    }
  }
  return b_cond<A>;
}

Insn cond_branch(unsigned cond, bool a, unsigned cc, int32_t disp) {
  Insn in{nullptr, 0, 0, 0, static_cast<uint8_t>(cond | (cc << 4)), disp};
  if (cond == 8) {
    if (disp == 0) in.fn = a ? b_self_annul : b_self;
    else in.fn = a ? b_always_annul : b_always;
  } else if (cond == 0) {
    in.fn = a ? b_never<true> : b_never<false>;
  } else {
    in.fn = a ? cond_fn<true>(cond, cc) : cond_fn<false>(cond, cc);
  }
  return in;
}

}  // namespace

Insn decode_branch(uint32_t w) {
  if (f_op(w) == 1) return Insn{b_call, 0, 0, 0, 0, static_cast<int32_t>(w << 2)};
  if (f_op(w) == 2) {
    Insn in = mk3(nullptr, w);
    if (f_op3(w) == 0x38) in.fn = f_i(w) ? b_jmpl<true> : b_jmpl<false>;
    else in.fn = f_i(w) ? b_return<true> : b_return<false>;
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
      return Insn{a ? b_reg<true> : b_reg<false>, 0, static_cast<uint8_t>(f_rs1(w)), 0, static_cast<uint8_t>(rc),
                  d16 * 4};
    }
    default: return illegal_insn();
  }
}

}  // namespace sun4v
