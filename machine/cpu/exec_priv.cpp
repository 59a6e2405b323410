// State registers (RDasr/WRasr, RDPR/WRPR), SAVE/RESTORE and the window-management
// instructions, FLUSHW, Tcc, DONE/RETRY, FLUSH and MEMBAR.
#include "cpu/exec.h"
#include "cpu/ops.h"

namespace sun4v {

using namespace ops;

namespace {

inline bool priv(const Cpu &c) { return c.st.pstate & PSTATE_PRIV; }

// SAVED, RESTORED, ALLCLEAN, OTHERW, NORMALW, INVALW (x = rd).
void p_winmgmt(Cpu &c, const Insn &in) {
  if (!priv(c)) {
    c.trap(TT_PRIVILEGED_OPCODE);
    return;
  }
  CpuState &s = c.st;
  auto dec = [](uint8_t &v) { v = static_cast<uint8_t>((v + NWINDOWS - 1) % NWINDOWS); };
  auto inc = [](uint8_t &v) { v = static_cast<uint8_t>((v + 1) % NWINDOWS); };
  switch (in.x) {
    case 0:
      inc(s.cansave);
      if (s.otherwin == 0) dec(s.canrestore);
      else dec(s.otherwin);
      break;
    case 1:
      inc(s.canrestore);
      if (s.cleanwin < NWINDOWS - 1) s.cleanwin++;
      if (s.otherwin == 0) dec(s.cansave);
      else dec(s.otherwin);
      break;
    case 2: s.cleanwin = NWINDOWS - 1; break;
    case 3:
      s.otherwin = s.canrestore;
      s.canrestore = 0;
      break;
    case 4:
      s.canrestore = s.otherwin;
      s.otherwin = 0;
      break;
    case 5:
      s.cansave = NWINDOWS - 2;
      s.canrestore = 0;
      s.otherwin = 0;
      break;
  }
  c.next();
}

void p_flushw(Cpu &c, const Insn &) {
  if (c.st.cansave != NWINDOWS - 2) {
    c.spill_trap();
    return;
  }
  c.next();
}

// Tcc: x = cond | cc << 4; software trap number from rs1 + (rs2 | imm).
template <bool I>
void p_tcc(Cpu &c, const Insn &in) {
  if (!ccond(c, in.x & 15, in.x >> 4)) {
    c.next();
    return;
  }
  unsigned n = static_cast<unsigned>(c.st.r[in.rs1] + op2v<I>(c, in));
  if (priv(c)) {
    n &= 0xff;
    if (n >= 0x80) {
      c.hypercall(n);
      return;
    }
  } else {
    n &= 0x7f;
  }
  c.trap(TT_TRAP_INSTRUCTION_0 + n);
}

void p_done_retry(Cpu &c, const Insn &in) {
  if (!priv(c)) {
    c.trap(TT_PRIVILEGED_OPCODE);
    return;
  }
  c.done_retry(in.x == 1);
}

void p_nop(Cpu &c, const Insn &) { c.next(); }

template <bool I>
void p_flush(Cpu &c, const Insn &in) {
  uint64_t va = (c.st.r[in.rs1] + op2v<I>(c, in)) & c.addr_mask() & ~uint64_t{7};
  uint64_t ra;
  if (c.translate_debug(va, ra)) c.code_written(ra, 8);
  c.next();
}

uint64_t ver_value() {
  return (uint64_t{0x3e} << 48) | (uint64_t{0x24} << 32) | (uint64_t{0x02} << 24) | (uint64_t{MAXPTL} << 8) |
         (NWINDOWS - 1);
}

// RDasr: rs1 = register number.
void p_rdasr(Cpu &c, const Insn &in) {
  CpuState &s = c.st;
  uint64_t v;
  switch (in.rs1) {
    case 0: v = static_cast<uint32_t>(s.y); break;
    case 2: v = s.ccr; break;
    case 3: v = s.asi; break;
    case 4:
      if (s.tick_npt && !priv(c)) {
        c.trap(TT_PRIVILEGED_ACTION);
        return;
      }
      v = c.tick() | (uint64_t{s.tick_npt} << 63);
      break;
    case 5: v = s.pc & c.addr_mask(); break;
    case 6: v = s.fprs; break;
    case 19:
      if (!c.fpu_enabled()) {
        c.trap(TT_FP_DISABLED);
        return;
      }
      v = s.gsr;
      break;
    case 24:
      if (s.stick_npt && !priv(c)) {
        c.trap(TT_PRIVILEGED_ACTION);
        return;
      }
      v = c.stick() | (uint64_t{s.stick_npt} << 63);
      break;
    case 16:
    case 17:
    case 22:
    case 23:
    case 25:
      if (!priv(c)) {
        c.trap(TT_PRIVILEGED_OPCODE);
        return;
      }
      v = in.rs1 == 22 ? s.softint : in.rs1 == 23 ? s.tick_cmpr : in.rs1 == 25 ? s.stick_cmpr : 0;
      break;
    default: c.trap(TT_ILLEGAL_INSTRUCTION); return;
  }
  c.st.r[in.rd] = v;
  c.next();
}

// WRasr: rd = register number (raw), value = rs1 ^ operand.
template <bool I>
void p_wrasr(Cpu &c, const Insn &in) {
  CpuState &s = c.st;
  uint64_t v = s.r[in.rs1] ^ op2v<I>(c, in);
  switch (in.rd) {
    case 0: s.y = static_cast<uint32_t>(v); break;
    case 2: s.ccr = static_cast<uint8_t>(v); break;
    case 3: s.asi = static_cast<uint8_t>(v); break;
    case 6: s.fprs = static_cast<uint8_t>(v & (FPRS_DL | FPRS_DU | FPRS_FEF)); break;
    case 19:
      if (!c.fpu_enabled()) {
        c.trap(TT_FP_DISABLED);
        return;
      }
      s.gsr = v;
      break;
    case 16:
    case 17:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
      if (!priv(c)) {
        c.trap(TT_PRIVILEGED_OPCODE);
        return;
      }
      switch (in.rd) {
        case 20: c.write_softint(s.softint | v); break;
        case 21: c.write_softint(s.softint & ~v); break;
        case 22: c.write_softint(v); break;
        case 23: c.write_tick_cmpr(v); break;
        case 24:
          s.stick_npt = v >> 63;
          c.set_stick(v);
          break;
        case 25: c.write_stick_cmpr(v); break;
        default: break;
      }
      break;
    default: c.trap(TT_ILLEGAL_INSTRUCTION); return;
  }
  c.next();
}

void p_rdpr(Cpu &c, const Insn &in) {
  CpuState &s = c.st;
  if (!priv(c)) {
    c.trap(TT_PRIVILEGED_OPCODE);
    return;
  }
  uint64_t v;
  unsigned r = in.rs1;
  if (r <= 3 && s.tl == 0) {
    c.trap(TT_ILLEGAL_INSTRUCTION);
    return;
  }
  switch (r) {
    case 0: v = s.trap[s.tl].tpc; break;
    case 1: v = s.trap[s.tl].tnpc; break;
    case 2: v = s.trap[s.tl].tstate; break;
    case 3: v = s.trap[s.tl].tt; break;
    case 4: v = c.tick() | (uint64_t{s.tick_npt} << 63); break;
    case 5: v = s.tba; break;
    case 6: v = s.pstate; break;
    case 7: v = s.tl; break;
    case 8: v = s.pil; break;
    case 9: v = s.cwp; break;
    case 10: v = s.cansave; break;
    case 11: v = s.canrestore; break;
    case 12: v = s.cleanwin; break;
    case 13: v = s.otherwin; break;
    case 14: v = s.wstate; break;
    case 16: v = s.gl; break;
    case 31: v = ver_value(); break;
    default: c.trap(TT_ILLEGAL_INSTRUCTION); return;
  }
  s.r[in.rd] = v;
  c.next();
}

template <bool I>
void p_wrpr(Cpu &c, const Insn &in) {
  CpuState &s = c.st;
  if (!priv(c)) {
    c.trap(TT_PRIVILEGED_OPCODE);
    return;
  }
  uint64_t v = s.r[in.rs1] ^ op2v<I>(c, in);
  unsigned r = in.rd;
  if (r <= 3 && s.tl == 0) {
    c.trap(TT_ILLEGAL_INSTRUCTION);
    return;
  }
  switch (r) {
    case 0: s.trap[s.tl].tpc = v; break;
    case 1: s.trap[s.tl].tnpc = v; break;
    case 2: s.trap[s.tl].tstate = v & 0x7ffff1fff1full; break;
    case 3: s.trap[s.tl].tt = static_cast<uint16_t>(v & 0x1ff); break;
    case 4:
      s.tick_npt = v >> 63;
      c.set_tick(v);
      break;
    case 5: s.tba = v & ~uint64_t{0x7fff}; break;
    case 6: c.write_pstate(v); break;
    case 7: c.write_tl(static_cast<unsigned>(std::min<uint64_t>(v & 7, MAXPTL))); break;
    case 8:
      s.pil = v & 15;
      c.interrupts_changed();
      break;
    case 9: c.set_cwp(v % NWINDOWS); break;
    case 10: s.cansave = v % NWINDOWS; break;
    case 11: s.canrestore = v % NWINDOWS; break;
    case 12: s.cleanwin = v % NWINDOWS; break;
    case 13: s.otherwin = v % NWINDOWS; break;
    case 14: s.wstate = v & 0x3f; break;
    case 16: c.set_gl(static_cast<unsigned>(std::min<uint64_t>(v & 0xf, MAXPGL))); break;
    default: c.trap(TT_ILLEGAL_INSTRUCTION); return;
  }
  c.next();
}

void p_hpr(Cpu &c, const Insn &) { c.trap(TT_PRIVILEGED_OPCODE); }

}  // namespace

Insn decode_priv(uint32_t w) {
  unsigned op3 = f_op3(w);
  bool i = f_i(w);
  Insn in = mk3(nullptr, w);
  switch (op3) {
    case 0x28:  // RDasr, STBAR, MEMBAR
      if (f_rs1(w) == 15) {
        if (f_rd(w) != 0) return illegal_insn();
        return Insn{p_nop, 0, 0, 0, 0, 0};
      }
      in.fn = p_rdasr;
      return in;
    case 0x29:
    case 0x33: return Insn{p_hpr, 0, 0, 0, 0, 0};
    case 0x2a: in.fn = p_rdpr; return in;
    case 0x2b: return Insn{p_flushw, 0, 0, 0, 0, 0};
    case 0x30:
      if (f_rd(w) == 15) return illegal_insn();  // SIR: a reset request, not available to the guest
      in = mk3s(i ? p_wrasr<true> : p_wrasr<false>, w);
      return in;
    case 0x31:
      if (f_rd(w) > 5) return illegal_insn();
      return Insn{p_winmgmt, 0, 0, 0, static_cast<uint8_t>(f_rd(w)), 0};
    case 0x32: in = mk3s(i ? p_wrpr<true> : p_wrpr<false>, w); return in;
    case 0x3a: {
      unsigned cc = (w >> 11) & 3;
      if (cc != 0 && cc != 2) return illegal_insn();
      in.x = static_cast<uint8_t>(f_cond(w) | ((cc >> 1) << 4));
      if (i) in.imm = static_cast<int32_t>(w & 0xff);
      in.fn = i ? p_tcc<true> : p_tcc<false>;
      return in;
    }
    case 0x3b: in.fn = i ? p_flush<true> : p_flush<false>; return in;
    case 0x3c: in.fn = i ? x_save<true> : x_save<false>; return in;
    case 0x3d: in.fn = i ? x_restore<true> : x_restore<false>; return in;
    case 0x3e:
      if (f_rd(w) > 1) return illegal_insn();
      return Insn{p_done_retry, 0, 0, 0, static_cast<uint8_t>(f_rd(w)), 0};
    default: return illegal_insn();
  }
}

}  // namespace sun4v
