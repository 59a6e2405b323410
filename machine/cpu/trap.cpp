// Trap delivery, return from traps, register windows and global levels.
#include <algorithm>

#include "cpu/cpu.h"

namespace sun4v {

void Cpu::sync_regs() {
  unsigned w = st.cwp;
  for (unsigned i = 0; i < 8; ++i) {
    st.win[((w + 1) % NWINDOWS) * 16 + i] = st.r[8 + i];
    st.win[w * 16 + 8 + i] = st.r[16 + i];
    st.win[w * 16 + i] = st.r[24 + i];
  }
  for (unsigned i = 1; i < 8; ++i) st.globals[st.gl][i] = st.r[i];
  st.globals[st.gl][0] = 0;
}

void Cpu::reload_regs() {
  st.cwp %= NWINDOWS;
  st.gl = std::min<uint8_t>(st.gl, MAXPGL);
  unsigned w = st.cwp;
  for (unsigned i = 0; i < 8; ++i) {
    st.r[8 + i] = st.win[((w + 1) % NWINDOWS) * 16 + i];
    st.r[16 + i] = st.win[w * 16 + 8 + i];
    st.r[24 + i] = st.win[w * 16 + i];
  }
  st.r[0] = 0;
  for (unsigned i = 1; i < 8; ++i) st.r[i] = st.globals[st.gl][i];
}

uint64_t Cpu::window_reg(unsigned w, unsigned r) {
  sync_regs();
  w %= NWINDOWS;
  if (r < 8) return st.globals[st.gl][r] * (r != 0);
  if (r < 16) return st.win[((w + 1) % NWINDOWS) * 16 + (r - 8)];
  if (r < 24) return st.win[w * 16 + 8 + (r - 16)];
  return st.win[w * 16 + ((r - 24) & 7)];
}

void Cpu::set_cwp(unsigned cwp) {
  cwp %= NWINDOWS;
  if (cwp == st.cwp) return;
  unsigned w = st.cwp;
  if (cwp == (w + 1) % NWINDOWS) {
    window_up();
    return;
  }
  if (cwp == (w + NWINDOWS - 1) % NWINDOWS) {
    window_down();
    return;
  }
  for (unsigned i = 0; i < 8; ++i) {
    st.win[((w + 1) % NWINDOWS) * 16 + i] = st.r[8 + i];
    st.win[w * 16 + 8 + i] = st.r[16 + i];
    st.win[w * 16 + i] = st.r[24 + i];
  }
  st.cwp = static_cast<uint8_t>(cwp);
  for (unsigned i = 0; i < 8; ++i) {
    st.r[8 + i] = st.win[((cwp + 1) % NWINDOWS) * 16 + i];
    st.r[16 + i] = st.win[cwp * 16 + 8 + i];
    st.r[24 + i] = st.win[cwp * 16 + i];
  }
}

void Cpu::set_gl(unsigned gl) {
  gl = std::min(gl, MAXPGL);
  if (gl == st.gl) return;
  for (unsigned i = 1; i < 8; ++i) st.globals[st.gl][i] = st.r[i];
  st.gl = static_cast<uint8_t>(gl);
  for (unsigned i = 1; i < 8; ++i) st.r[i] = st.globals[gl][i];
}

void Cpu::write_pstate(uint64_t v) {
  st.pstate = v & PSTATE_WRITABLE;
  update_regime();
  interrupts_changed();
}

void Cpu::write_tl(unsigned tl) {
  st.tl = static_cast<uint8_t>(std::min(tl, MAXPTL));
  update_regime();
}

void Cpu::update_regime() {
  unsigned idx;
  if (st.tl > 0) idx = (st.pstate & PSTATE_PRIV) ? 2 : kNoFast;
  else idx = (st.pstate & PSTATE_PRIV) ? 1 : 0;
  if (idx != fetch_regime_) fetch_va_ = kNoTag;
  fetch_regime_ = idx;
  data_regime_ = (st.pstate & PSTATE_CLE) ? kNoFast : idx;
  ltlb_cur_ = ltlb_[data_regime_];
  stlb_cur_ = stlb_[data_regime_];
  addr_mask_ = (st.pstate & PSTATE_AM) ? 0xffffffffu : ~uint64_t{0};
}

namespace {
// The state a trap saves and the vector it goes to; window traps move CWP afterwards.
bool deliver(Cpu &c, unsigned ttype, int cwp_delta) {
  CpuState &s = c.st;
  if (s.tl >= MAXPTL) {
    c.stop(StopReason::ErrorState);
    return false;
  }
  unsigned old_tl = s.tl;
  unsigned tl = old_tl + 1;
  TrapLevelState &t = s.trap[tl];
  t.tstate = (uint64_t{s.gl} << TSTATE_GL_SHIFT) | (uint64_t{s.ccr} << TSTATE_CCR_SHIFT) |
             (uint64_t{s.asi} << TSTATE_ASI_SHIFT) | ((s.pstate & PSTATE_MASK) << TSTATE_PSTATE_SHIFT) | s.cwp;
  t.tpc = s.pc;
  t.tnpc = s.npc;
  t.tt = static_cast<uint16_t>(ttype);
  s.tl = static_cast<uint8_t>(tl);
  c.set_gl(s.gl + 1u);
  uint64_t ps = s.pstate;
  ps |= PSTATE_PRIV | PSTATE_PEF;
  ps &= ~(PSTATE_IE | PSTATE_AM | PSTATE_TCT | PSTATE_CLE);
  if (ps & PSTATE_TLE) ps |= PSTATE_CLE;
  s.pstate = ps;
  if (cwp_delta) c.set_cwp((s.cwp + NWINDOWS + static_cast<unsigned>(cwp_delta)) % NWINDOWS);
  c.update_regime();
  uint64_t vec = (s.tba & ~uint64_t{0x7fff}) | (old_tl > 0 ? 0x4000 : 0) | (uint64_t{ttype & 0x1ff} << 5);
  s.pc = vec;
  s.npc = vec + 4;
  if (TraceHooks *h = c.trace_hooks()) h->on_trap(c, ttype, tl);
  return true;
}
}  // namespace

void Cpu::trap(unsigned ttype) {
  if (st.tl >= MAXPTL) error_tt_ = ttype;
  deliver(*this, ttype, 0);
}

void Cpu::spill_trap() {
  unsigned ttype =
      st.otherwin ? TT_SPILL_0_OTHER + 4 * ((st.wstate >> 3) & 7) : TT_SPILL_0_NORMAL + 4 * (st.wstate & 7);
  if (st.tl >= MAXPTL) error_tt_ = ttype;
  deliver(*this, ttype, st.cansave + 2);
}

void Cpu::fill_trap() {
  unsigned ttype = st.otherwin ? TT_FILL_0_OTHER + 4 * ((st.wstate >> 3) & 7) : TT_FILL_0_NORMAL + 4 * (st.wstate & 7);
  if (st.tl >= MAXPTL) error_tt_ = ttype;
  deliver(*this, ttype, -1);
}

void Cpu::clean_window_trap() {
  if (st.tl >= MAXPTL) error_tt_ = TT_CLEAN_WINDOW;
  deliver(*this, TT_CLEAN_WINDOW, 1);
}

void Cpu::done_retry(bool retry) {
  if (st.tl == 0) {
    trap(TT_ILLEGAL_INSTRUCTION);
    return;
  }
  if (hooks_) hooks_->on_done_retry(*this, st.tl, retry);
  const TrapLevelState &t = st.trap[st.tl];
  if (retry) {
    st.pc = t.tpc;
    st.npc = t.tnpc;
  } else {
    st.pc = t.tnpc;
    st.npc = t.tnpc + 4;
  }
  uint64_t ts = t.tstate;
  st.ccr = static_cast<uint8_t>(ts >> TSTATE_CCR_SHIFT);
  st.asi = static_cast<uint8_t>(ts >> TSTATE_ASI_SHIFT);
  st.pstate = (ts >> TSTATE_PSTATE_SHIFT) & PSTATE_WRITABLE;
  set_cwp(ts & TSTATE_CWP_MASK);
  set_gl((ts >> TSTATE_GL_SHIFT) & 7);
  st.tl = static_cast<uint8_t>(st.tl - 1);
  if (st.pstate & PSTATE_AM) {
    st.pc &= 0xffffffffu;
    st.npc &= 0xffffffffu;
  }
  update_regime();
  interrupts_changed();
}

// A mondo queue with entries comes first (cpu_mondo, then dev_mondo: PIL does not hold them
// off); then the highest pending level above PIL with interrupts enabled becomes
// interrupt_level_n.
bool Cpu::deliver_interrupt() {
  if (!(st.pstate & PSTATE_IE)) return false;
  if (__builtin_expect(mondo_pending(), 0)) {
    trap(st.queue[0] != st.queue[1] ? TT_CPU_MONDO : TT_DEV_MONDO);
    return true;
  }
  uint64_t lv = st.softint & 0xfffe;
  if (st.softint & 0x10001) lv |= 1u << 14;
  if (!lv) return false;
  unsigned n = 63 - static_cast<unsigned>(__builtin_clzll(lv));
  if (n <= st.pil) return false;
  trap(TT_INTERRUPT_LEVEL_1 - 1 + n);
  return true;
}

}  // namespace sun4v
