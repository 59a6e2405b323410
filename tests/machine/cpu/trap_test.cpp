// Traps and windows: spill/fill/clean-window with WSTATE and OTHERWIN, SAVED/RESTORED, FLUSHW,
// Tcc and hypercalls, DONE/RETRY, nested trap levels, error state, tick/stick/softint interrupts
// against PIL and PSTATE.IE, idle and halt.
#include <map>

#include "snippet.h"
#include "snippets_trap.h"

namespace {

using namespace sun4v;

struct TrapLog : TraceHooks {
  std::vector<std::pair<unsigned, unsigned>> traps;
  void on_trap(Cpu &, unsigned t, unsigned tl) override { traps.emplace_back(t, tl); }
  unsigned count(unsigned t) const {
    unsigned n = 0;
    for (auto &p : traps) n += p.first == t;
    return n;
  }
};

struct WinRig : Rig {
  TrapLog log;
  WinRig() {
    load(snippets_trap::blob);
    for (unsigned n = 0; n < 8; ++n) {
      install_handler(TT_SPILL_0_NORMAL + 4 * n, "spill_handler");
      install_handler(TT_FILL_0_NORMAL + 4 * n, "fill_handler");
      install_handler(TT_SPILL_0_OTHER + 4 * n, "spill_handler");
      install_handler(TT_FILL_0_OTHER + 4 * n, "fill_handler");
    }
    install_handler(TT_CLEAN_WINDOW, "clean_handler");
    cpu.set_trace_hooks(&log);
    set(O6, kDataVa + 0x40000 - 2047);  // biased stack pointer
  }
};

TEST(CpuWindows, DeepRecursionSpillsAndFills) {
  WinRig rig;
  rig.start("rec_entry");
  rig.set(O0, 40);
  EXPECT_EQ(rig.run(1000000), StopReason::Halted);
  EXPECT_EQ(rig.cpu.st.tl, 0);
  EXPECT_EQ(rig.r(O0), 40u * 41 / 2);
  EXPECT_GE(rig.log.count(TT_SPILL_0_NORMAL), 34u);
  EXPECT_GE(rig.log.count(TT_FILL_0_NORMAL), 34u);
  EXPECT_EQ(rig.cpu.st.cansave + rig.cpu.st.canrestore + rig.cpu.st.otherwin, NWINDOWS - 2);
}

TEST(CpuWindows, FlushwSpillsEveryWindowThenFillsBack) {
  WinRig rig;
  rig.start("flushw_test");
  EXPECT_EQ(rig.run(100000), StopReason::Halted);
  EXPECT_EQ(rig.r(O2), 1111u);
  EXPECT_EQ(rig.log.count(TT_SPILL_0_NORMAL), 3u);
  EXPECT_EQ(rig.log.count(TT_FILL_0_NORMAL), 3u);
  EXPECT_EQ(rig.r(G5), 0u) << "CANRESTORE after FLUSHW";
}

// Which trap a SAVE/RESTORE/FLUSHW takes and where its handler runs.
struct WinTrapCase {
  const char *sym;
  uint8_t cwp, cansave, canrestore, otherwin, cleanwin, wstate;
  unsigned tt;          // 0: no trap
  uint8_t handler_cwp;  // CWP seen by the handler (or after the instruction)
};
const WinTrapCase kWinTraps[] = {
    {"save_once", 3, 0, 6, 0, 7, 0x00, TT_SPILL_0_NORMAL, 5},
    {"save_once", 3, 0, 6, 0, 7, 0x02, TT_SPILL_0_NORMAL + 8, 5},
    {"save_once", 3, 0, 5, 1, 7, 0x18, TT_SPILL_0_OTHER + 12, 5},
    {"save_once", 3, 2, 4, 0, 4, 0x00, TT_CLEAN_WINDOW, 4},
    {"save_once", 3, 2, 4, 0, 7, 0x00, 0, 4},
    {"restore_once", 3, 6, 0, 0, 7, 0x05, TT_FILL_0_NORMAL + 20, 2},
    {"restore_once", 3, 5, 0, 1, 7, 0x28, TT_FILL_0_OTHER + 20, 2},
    {"restore_once", 0, 5, 1, 0, 7, 0x00, 0, 7},
    {"flushw_only", 1, 4, 2, 0, 7, 0x00, TT_SPILL_0_NORMAL, 7},
    {"flushw_only", 1, 6, 0, 0, 7, 0x00, 0, 1},
};

TEST(CpuWindows, TrapTypesAndHandlerWindow) {
  for (const WinTrapCase &c : kWinTraps) {
    SCOPED_TRACE(std::string(c.sym) + " wstate=" + std::to_string(c.wstate));
    Rig rig;
    rig.load(snippets_trap::blob);
    rig.start(c.sym);
    rig.cpu.set_cwp(c.cwp);
    rig.cpu.st.cansave = c.cansave;
    rig.cpu.st.canrestore = c.canrestore;
    rig.cpu.st.otherwin = c.otherwin;
    rig.cpu.st.cleanwin = c.cleanwin;
    rig.cpu.st.wstate = c.wstate;
    EXPECT_EQ(rig.run(), StopReason::Halted);
    if (c.tt) {
      EXPECT_EQ(rig.cpu.st.tl, 1);
      EXPECT_EQ(rig.cpu.st.trap[1].tt, c.tt) << std::hex << rig.cpu.st.trap[1].tt;
      EXPECT_EQ(rig.cpu.st.trap[1].tstate & 0x1f, c.cwp) << "TSTATE.CWP keeps the trapping window";
      EXPECT_EQ(rig.cpu.pc(), Rig::vector(c.tt));
    } else {
      EXPECT_EQ(rig.cpu.st.tl, 0);
    }
    EXPECT_EQ(rig.cpu.st.cwp, c.handler_cwp);
  }
}

TEST(CpuWindows, SavedRestoredAndOtherwin) {
  struct Case {
    const char *sym;
    uint8_t cansave, canrestore, otherwin, cleanwin;
    uint8_t e_cansave, e_canrestore, e_otherwin, e_cleanwin;
  } cases[] = {
      {"saved_insn", 0, 6, 0, 7, 1, 5, 0, 7},
      {"saved_insn", 0, 4, 2, 7, 1, 4, 1, 7},
      {"restored_insn", 6, 0, 0, 5, 5, 1, 0, 6},
      {"restored_insn", 5, 0, 1, 7, 5, 1, 0, 7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sym);
    Rig rig;
    rig.load(snippets_trap::blob);
    rig.start(c.sym);
    rig.cpu.st.cansave = c.cansave;
    rig.cpu.st.canrestore = c.canrestore;
    rig.cpu.st.otherwin = c.otherwin;
    rig.cpu.st.cleanwin = c.cleanwin;
    EXPECT_EQ(rig.run(), StopReason::Halted);
    EXPECT_EQ(rig.cpu.st.tl, 0);
    EXPECT_EQ(rig.cpu.st.cansave, c.e_cansave);
    EXPECT_EQ(rig.cpu.st.canrestore, c.e_canrestore);
    EXPECT_EQ(rig.cpu.st.otherwin, c.e_otherwin);
    EXPECT_EQ(rig.cpu.st.cleanwin, c.e_cleanwin);
  }
}

TEST(CpuTraps, TrapEntryStateAndVector) {
  Rig rig;
  rig.load(snippets_trap::blob);
  rig.start("ta5");
  rig.cpu.st.ccr = 0x5a;
  rig.cpu.st.asi = 0x82;
  rig.cpu.set_cwp(2);
  uint64_t ps = rig.cpu.st.pstate;
  EXPECT_EQ(rig.run(), StopReason::Halted);
  const auto &t = rig.cpu.st.trap[1];
  EXPECT_EQ(t.tt, TT_TRAP_INSTRUCTION(5));
  EXPECT_EQ(t.tpc, rig.at("ta5"));
  EXPECT_EQ(t.tnpc, rig.at("ta5") + 4);
  EXPECT_EQ(t.tstate, (0ull << 40) | (0x5aull << 32) | (0x82ull << 24) | (ps << 8) | 2);
  EXPECT_EQ(rig.cpu.st.tl, 1);
  EXPECT_EQ(rig.cpu.st.gl, 1);
  EXPECT_EQ(rig.cpu.st.pstate & (PSTATE_PRIV | PSTATE_IE | PSTATE_PEF | PSTATE_AM), PSTATE_PRIV | PSTATE_PEF);
  EXPECT_EQ(rig.cpu.pc(), Rig::vector(TT_TRAP_INSTRUCTION(5)));
}

TEST(CpuTraps, DoneSkipsAndRetryReexecutes) {
  Rig rig;
  rig.load(snippets_trap::blob);
  rig.install_handler(TT_TRAP_INSTRUCTION(5), "h_done77");
  rig.start("ta5");
  rig.set(G1, 0x1111);
  EXPECT_EQ(rig.run(), StopReason::Halted);
  EXPECT_EQ(rig.cpu.st.tl, 0);
  EXPECT_EQ(rig.cpu.st.gl, 0);
  EXPECT_EQ(rig.r(O2), 77u);
  EXPECT_EQ(rig.r(G1), 0x1111u) << "GL 0 globals back after DONE";
  EXPECT_EQ(rig.cpu.pc(), rig.at("ta5") + 4);

  rig.install_handler(TT_DIVISION_BY_ZERO, "h_fix_divisor");
  rig.start("div_retry");
  rig.set(O0, 100);
  rig.set(O1, 0);
  EXPECT_EQ(rig.run(), StopReason::Halted);
  EXPECT_EQ(rig.cpu.st.tl, 0);
  EXPECT_EQ(rig.r(O2), 25u);
}

TEST(CpuTraps, ConditionalTrap) {
  for (auto [a, b, taken] : {std::tuple{3, 3, true}, std::tuple{3, 4, false}}) {
    Rig rig;
    rig.load(snippets_trap::blob);
    rig.start("te6");
    rig.set(O0, a);
    rig.set(O1, b);
    EXPECT_EQ(rig.run(), StopReason::Halted);
    EXPECT_EQ(rig.cpu.st.tl, taken ? 1 : 0);
    if (taken) {
      EXPECT_EQ(rig.cpu.st.trap[1].tt, TT_TRAP_INSTRUCTION(6));
    } else {
      EXPECT_EQ(rig.r(O2), 1u);
    }
  }
}

TEST(CpuTraps, NestedLevelsThenErrorState) {
  Rig rig;
  rig.load(snippets_trap::blob);
  rig.install_handler(TT_TRAP_INSTRUCTION(5), "h_ta6");
  rig.start("ta5");
  EXPECT_EQ(rig.run(), StopReason::Halted);
  EXPECT_EQ(rig.cpu.st.tl, 2);
  EXPECT_EQ(rig.cpu.st.gl, 2);
  EXPECT_EQ(rig.cpu.st.trap[2].tt, TT_TRAP_INSTRUCTION(6));
  EXPECT_EQ(rig.cpu.pc(), Rig::vector(TT_TRAP_INSTRUCTION(6), 1)) << "TL > 0 half of the table";

  rig.install_handler(TT_TRAP_INSTRUCTION(6), "h_ta7", 8, 1);
  rig.start("ta5");
  rig.cpu.write_tl(0);
  rig.cpu.set_gl(0);
  EXPECT_EQ(rig.run(), StopReason::ErrorState);
  EXPECT_EQ(rig.cpu.st.tl, 2);
  EXPECT_EQ(rig.cpu.error_trap(), 0x107u);
  EXPECT_EQ(rig.cpu.pc(), Rig::vector(TT_TRAP_INSTRUCTION(6), 1)) << "state kept at the failing instruction";
}

TEST(CpuTraps, PrivilegedAndIllegal) {
  struct Case {
    const char *sym;
    bool user;
    unsigned tt;
  } cases[] = {
      {"illtrap_insn", false, TT_ILLEGAL_INSTRUCTION},
      {"rdpr_pstate", true, TT_PRIVILEGED_OPCODE},
      {"saved_insn", true, TT_PRIVILEGED_OPCODE},
      {"ta_0x85", true, TT_TRAP_INSTRUCTION(5)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sym);
    Rig rig;
    rig.load(snippets_trap::blob);
    if (c.user) rig.start_user(c.sym);
    else rig.start(c.sym);
    EXPECT_EQ(rig.run(), StopReason::Halted);
    EXPECT_EQ(rig.cpu.st.tl, 1);
    EXPECT_EQ(rig.cpu.st.trap[1].tt, c.tt) << std::hex << rig.cpu.st.trap[1].tt;
    EXPECT_EQ(rig.cpu.st.trap[1].tstate & (PSTATE_PRIV << 8), c.user ? 0u : PSTATE_PRIV << 8);
  }
}

TEST(CpuTraps, GlobalLevelsSwitchGlobals) {
  Rig rig;
  rig.load(snippets_trap::blob);
  rig.start("wrpr_gl");
  rig.set(G1, 7);
  EXPECT_EQ(rig.run(), StopReason::Halted);
  EXPECT_EQ(rig.r(G1), 7u);
  rig.cpu.set_gl(1);
  EXPECT_EQ(rig.r(G1), 5u);
}

struct FakeHv : HypervisorPort {
  unsigned calls = 0, last = 0;
  uint64_t fn = 0;
  void hypercall(Cpu &c, unsigned n) override {
    ++calls;
    last = n;
    fn = c.reg(O5);
    c.set_reg(O0, 0);
    c.set_reg(O1, 0xabc);
  }
};

TEST(CpuTraps, PrivilegedTrap0x80IsAHypercall) {
  Rig rig;
  FakeHv hv;
  rig.cpu.set_hypervisor(&hv);
  rig.load(snippets_trap::blob);
  rig.start("ta_hv");
  EXPECT_EQ(rig.run(), StopReason::Halted);
  EXPECT_EQ(hv.calls, 1u);
  EXPECT_EQ(hv.last, 0x80u);
  EXPECT_EQ(hv.fn, 0x61u);
  EXPECT_EQ(rig.cpu.st.tl, 0);
  EXPECT_EQ(rig.r(O1), 0xabcu);
  EXPECT_EQ(rig.r(O2), 9u) << "continues after the Tcc";
}

// Timer and software interrupts against PIL and PSTATE.IE.
struct IrqCase {
  const char *sym;
  uint64_t ahead, pil, pstate;
  unsigned tt;  // 0: must not be taken within the budget
};
const IrqCase kIrqs[] = {
    {"tick_loop", 100, 0, PSTATE_PRIV | PSTATE_IE, TT_INTERRUPT_LEVEL(14)},
    {"tick_loop", 100, 13, PSTATE_PRIV | PSTATE_IE, TT_INTERRUPT_LEVEL(14)},
    {"tick_loop", 100, 14, PSTATE_PRIV | PSTATE_IE, 0},
    {"tick_loop", 100, 0, PSTATE_PRIV, 0},
    {"stick_loop", 200, 0, PSTATE_PRIV | PSTATE_IE, TT_INTERRUPT_LEVEL(14)},
    {"softint5", 0, 4, 0, TT_INTERRUPT_LEVEL(5)},
    {"softint5", 0, 5, 0, 0},
};

TEST(CpuInterrupts, TimersAndSoftintVersusPilAndIe) {
  for (const IrqCase &c : kIrqs) {
    SCOPED_TRACE(std::string(c.sym) + " pil=" + std::to_string(c.pil) + " pstate=" + std::to_string(c.pstate));
    Rig rig;
    rig.load(snippets_trap::blob);
    rig.start(c.sym);
    rig.set(O0, c.ahead);
    rig.set(O1, c.pil);
    rig.set(O4, c.pstate);
    StopReason r = rig.run(2000);
    if (c.tt) {
      EXPECT_EQ(r, StopReason::Halted);
      EXPECT_EQ(rig.cpu.st.tl, 1);
      EXPECT_EQ(rig.cpu.st.trap[1].tt, c.tt) << std::hex << rig.cpu.st.trap[1].tt;
      EXPECT_EQ(rig.cpu.pc(), Rig::vector(c.tt));
      if (c.ahead) {
        // Taken when the counter reaches the compare: ~ahead instructions after arming.
        EXPECT_NEAR(static_cast<double>(rig.r(O2)), c.ahead / 2.0, 4);
      }
    } else {
      EXPECT_EQ(rig.cpu.st.tl, 0);
      if (std::string(c.sym) != "softint5") {
        EXPECT_EQ(r, StopReason::Budget);
        EXPECT_NE(rig.cpu.st.softint & 0x10001, 0u) << "the compare still sets SOFTINT";
      }
    }
  }
}

TEST(CpuInterrupts, IdleLeapsToTheTimer) {
  Rig rig;
  rig.load(snippets_trap::blob);
  rig.install_handler(TT_INTERRUPT_LEVEL(14), "h_clear_tick");
  rig.start("tick_idle");
  rig.set(O0, 1000000);
  rig.set(O4, PSTATE_PRIV | PSTATE_IE);
  EXPECT_EQ(rig.run(10000), StopReason::Idle);
  uint64_t d = rig.cpu.cycles_to_next_timer_event();
  ASSERT_NE(d, UINT64_MAX);
  EXPECT_GT(d, 900000u);
  EXPECT_EQ(rig.cpu.next_timer_event(), rig.cpu.tick() + d);
  uint64_t before = rig.cpu.instret;
  rig.cpu.advance_time(d);
  EXPECT_EQ(rig.run(10000), StopReason::Idle);
  EXPECT_EQ(rig.r(O3), 1u) << "the tick interrupt ran once";
  EXPECT_LT(rig.cpu.instret - before, 100u);
  EXPECT_EQ(rig.cpu.next_timer_event(), UINT64_MAX);

  rig.start("tick_idle");
  rig.set(O4, PSTATE_PRIV);
  EXPECT_EQ(rig.run(10000), StopReason::Halted);
}

}  // namespace

namespace {

// Debugger support: breakpoints (also in a delay slot), single step, recent pcs, debug access.
TEST(CpuDebug, BreakpointsSingleStepAndRecentPcs) {
  WinRig rig;
  rig.cpu.set_trace_hooks(nullptr);
  rig.start("rec_entry");
  rig.set(O0, 3);
  uint64_t slot = rig.at("rec_entry") + 4;  // the CALL's delay slot
  rig.cpu.add_breakpoint(slot);
  EXPECT_EQ(rig.run(1000), StopReason::Break);
  EXPECT_EQ(rig.cpu.pc(), slot);
  EXPECT_EQ(rig.cpu.npc(), rig.at("rec_fn"));
  rig.cpu.set_single_step(true);
  EXPECT_EQ(rig.run(1000), StopReason::Break);
  EXPECT_EQ(rig.cpu.pc(), rig.at("rec_fn")) << "the step from the slot goes to the call target";
  rig.cpu.set_single_step(false);
  rig.cpu.remove_breakpoint(slot);
  EXPECT_EQ(rig.run(100000), StopReason::Halted);
  EXPECT_EQ(rig.r(O0), 6u);
  auto recent = rig.cpu.recent_pcs();
  ASSERT_FALSE(recent.empty());
  EXPECT_LE(recent.size(), 64u);
  EXPECT_EQ(recent.back().pc, rig.at("rec_entry") + 8);
  EXPECT_EQ(recent.back().word, Rig::kSpin);
}

// Resuming after a stop skips only the breakpoint the processor stopped at: one at a pc the
// debugger moved to is still hit.
TEST(CpuDebug, BreakpointAtAMovedPcIsNotSkipped) {
  WinRig rig;
  rig.cpu.set_trace_hooks(nullptr);
  rig.start("rec_entry");
  rig.set(O0, 3);
  uint64_t entry = rig.at("rec_entry");
  uint64_t fn = rig.at("rec_fn");
  rig.cpu.add_breakpoint(entry);
  rig.cpu.add_breakpoint(fn);
  EXPECT_EQ(rig.run(1000), StopReason::Break);
  EXPECT_EQ(rig.cpu.pc(), entry);
  rig.cpu.set_pc(fn);
  rig.cpu.set_npc(fn + 4);
  uint64_t before = rig.cpu.instret;
  EXPECT_EQ(rig.run(1000), StopReason::Break);
  EXPECT_EQ(rig.cpu.pc(), fn);
  EXPECT_EQ(rig.cpu.instret, before) << "stopped before running the instruction at the new pc";
}

TEST(CpuDebug, DebugReadWriteThroughTheCurrentTranslation) {
  Rig rig;
  uint64_t v = 0x0123456789abcdef;
  EXPECT_TRUE(rig.cpu.debug_write(Rig::kDataVa + 0x1ffc, &v, 8)) << "across an 8K boundary";
  uint64_t back = 0;
  EXPECT_TRUE(rig.cpu.debug_read(Rig::kDataVa + 0x1ffc, &back, 8));
  EXPECT_EQ(back, v);
  uint64_t ra = 0;
  EXPECT_TRUE(rig.cpu.translate_debug(Rig::kDataVa, ra));
  EXPECT_EQ(ra, rig.data_ra(Rig::kDataVa));
  EXPECT_FALSE(rig.cpu.debug_read(0x20000000, &back, 8));
  EXPECT_FALSE(rig.cpu.translate_debug(0x0000800000000000, ra));
  EXPECT_EQ(rig.cpu.st.tl, 0) << "no traps";
}

struct ExitHv : HypervisorPort {
  void hypercall(Cpu &c, unsigned) override { c.hv_exit_requested(c.reg(O0)); }
};

TEST(CpuDebug, HypervisorExitStopsTheProcessor) {
  Rig rig;
  ExitHv hv;
  rig.cpu.set_hypervisor(&hv);
  rig.load(snippets_trap::blob);
  rig.start("ta_hv");
  rig.set(O0, 3);
  EXPECT_EQ(rig.run(), StopReason::Exit);
  EXPECT_EQ(rig.cpu.exit_code(), 3u);
  rig.cpu.request_stop();
  EXPECT_EQ(rig.run(), StopReason::StopRequested);
}

}  // namespace

namespace {

struct RegCase {
  const char *sym;
  uint64_t in, out;
};
const RegCase kRegs[] = {
    {"pr_tba", 0x12345678ffff, 0x123456788000},
    {"pr_pil", 0x1f, 0xf},
    {"pr_cwp", 5, 5},
    {"pr_cansave", 3, 3},
    {"pr_canrestore", 2, 2},
    {"pr_cleanwin", 4, 4},
    {"pr_otherwin", 1, 1},
    {"pr_wstate", 0xff, 0x3f},
    {"pr_gl", 7, 2},
    {"pr_tl", 1, 1},
    {"asr_y", 0x1234567890, 0x34567890},
    {"asr_ccr", 0x1a5, 0xa5},
    {"asr_asi", 0x180, 0x80},
    {"asr_fprs", 0xff, 7},
    {"asr_softint", 0x3ffff, 0x1ffff},
    {"asr_tick_cmpr", 0x8000000000000123, 0x8000000000000123},
    {"asr_sys_tick_cmpr", 42, 42},
    {"softint_set_clear", 0, 0x20},
    {"wrpr_xor", 0x5, 0x6},
    {"return_test", 0, 16},
};

TEST(CpuRegisters, WriteThenRead) {
  for (const RegCase &c : kRegs) {
    SCOPED_TRACE(c.sym);
    WinRig rig;
    rig.cpu.set_trace_hooks(nullptr);
    rig.start(c.sym);
    rig.set(O0, c.in);
    EXPECT_EQ(rig.run(), StopReason::Halted);
    if (std::string(c.sym) != "pr_tl") {
      EXPECT_EQ(rig.cpu.st.tl, 0) << std::hex << rig.cpu.st.trap[1].tt;
    }
    EXPECT_EQ(rig.r(O2), c.out) << std::hex << rig.r(O2);
  }
  Rig rig;
  rig.load(snippets_trap::blob);
  rig.start("rd_ver");
  EXPECT_EQ(rig.run(), StopReason::Halted);
  EXPECT_EQ(rig.r(O2) & 0x1f, NWINDOWS - 1);
  EXPECT_EQ((rig.r(O2) >> 8) & 0xff, MAXPTL);
}

}  // namespace

namespace {

// With the host clock the counters follow host time and a compare still raises its interrupt.
TEST(CpuInterrupts, HostClockDrivesTheCompare) {
  Rig rig;
  rig.load(snippets_trap::blob);
  rig.cpu.set_host_clock(1000000000);
  uint64_t t0 = rig.cpu.tick();
  rig.start("tick_loop");
  rig.set(O0, 1000);  // 1 us ahead
  rig.set(O1, 0);
  rig.set(O4, PSTATE_PRIV | PSTATE_IE);
  StopReason r = StopReason::Budget;
  for (int i = 0; i < 1000 && r == StopReason::Budget; ++i) r = rig.run(1000000);
  EXPECT_EQ(r, StopReason::Halted);
  EXPECT_EQ(rig.cpu.st.trap[1].tt, TT_INTERRUPT_LEVEL(14));
  EXPECT_GE(rig.cpu.tick(), t0 + 1000);
  rig.cpu.set_host_clock(0);
  uint64_t t1 = rig.cpu.tick();
  EXPECT_GE(t1, t0);
}

}  // namespace
