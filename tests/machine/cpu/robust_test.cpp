// Random instruction words in user and privileged mode: every run ends within its budget or at
// a defined stop, and never harms the host (this test runs under ASan and UBSan).
#include <random>

#include "snippet.h"

namespace {

using namespace sun4v;

constexpr uint32_t kDone = 0x81f00000;   // done
constexpr uint32_t kRetry = 0x83f00000;  // retry

struct CountingHv : HypervisorPort {
  unsigned calls = 0;
  void hypercall(Cpu &c, unsigned) override {
    ++calls;
    c.set_reg(O0, 7);  // EBADTRAP
  }
};

struct AllHooks : TraceHooks {
  uint64_t n = 0;
  void on_insn(Cpu &, uint64_t, uint32_t) override { ++n; }
  void on_trap(Cpu &, unsigned, unsigned) override { ++n; }
  void on_mmu(Cpu &, const char *, uint64_t, uint64_t, int) override { ++n; }
};

void random_run(bool privileged, uint32_t seed, bool traced = false) {
  Rig rig;
  CountingHv hv;
  AllHooks hooks;
  rig.cpu.set_hypervisor(&hv);
  if (traced) {
    rig.cpu.set_trace_hooks(&hooks);
    rig.cpu.add_breakpoint(Rig::kCodeVa + 0x40);
  }
  std::mt19937_64 rng(seed);
  // Handlers skip whatever trapped, so that execution goes on through many traps.
  for (uint64_t off = 0; off < 0x8000; off += 32) {
    uint64_t ra = rig.data_ra(Rig::kTba) + off;
    rig.ram.write<uint32_t>(ra, (off & 0x40) ? kRetry : kDone);
  }
  uint64_t code_ra = privileged ? Rig::kCodeRa : Rig::kUserRa;
  for (uint64_t off = 0; off < 0x4000; off += 4) rig.ram.write<uint32_t>(code_ra + off, static_cast<uint32_t>(rng()));
  // TSBs over random memory and a fault area, so MMU paths walk real structures.
  rig.mmu.set_fault_area(Rig::kRamBase + 0x1000);
  for (unsigned r = 1; r < 32; ++r) {
    uint64_t v = rng();
    switch (rng() % 4) {
      case 0: v = Rig::kDataVa + (v & 0xffff); break;
      case 1: v = (privileged ? Rig::kCodeVa : Rig::kUserVa) + (v & 0x3ffc); break;
      case 2: v &= 0xff; break;
      default: break;
    }
    rig.set(r, v);
  }
  if (!privileged) rig.cpu.write_pstate(PSTATE_PEF);
  uint64_t entry = privileged ? Rig::kCodeVa : Rig::kUserVa;
  rig.cpu.set_pc(entry);
  rig.cpu.set_npc(entry + 4);
  rig.cpu.st.fsr = rng() & 0x0f800000;  // sometimes IEEE traps enabled
  uint64_t start = rig.cpu.instret;
  StopReason r = StopReason::Budget;
  for (int round = 0; round < 4; ++round) {
    r = rig.cpu.run(5000);
    if (r == StopReason::Idle) {
      uint64_t d = rig.cpu.cycles_to_next_timer_event();
      if (d == UINT64_MAX) break;
      rig.cpu.advance_time(d);
      continue;
    }
    if (r != StopReason::Budget) break;
  }
  EXPECT_LE(rig.cpu.instret - start, 4u * 5000 + 4);
  (void)r;
}

TEST(CpuRobustness, RandomWordsUserMode) {
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    SCOPED_TRACE(seed);
    random_run(false, seed);
  }
}

TEST(CpuRobustness, RandomWordsPrivilegedMode) {
  for (uint32_t seed = 1000; seed < 1150; ++seed) {
    SCOPED_TRACE(seed);
    random_run(true, seed);
  }
}

// The slow loop (traces, breakpoints) under the same stream.
TEST(CpuRobustness, RandomWordsTraced) {
  for (uint32_t seed = 2000; seed < 2040; ++seed) {
    SCOPED_TRACE(seed);
    random_run(seed & 1, seed, true);
  }
}

// Every form of the opcode space decodes to a handler and runs once, from user and privileged
// mode: the step either finishes the instruction (one more retired, the pc moved on or parked
// on a branch to itself) or delivers a trap whose vector the pc now holds, saving the
// instruction's own pc. Registers point at scratch memory so that loads and stores go through.
void run_one(uint32_t w, bool privileged) {
  Rig rig;
  CountingHv hv;
  rig.cpu.set_hypervisor(&hv);
  const uint64_t entry = privileged ? Rig::kCodeVa : Rig::kUserVa;
  const uint64_t code_ra = privileged ? Rig::kCodeRa : Rig::kUserRa;
  rig.ram.write<uint32_t>(code_ra, w);
  for (uint64_t off = 4; off < 0x40; off += 4) rig.ram.write<uint32_t>(code_ra + off, Rig::kSpin);
  const uint64_t scratch = privileged ? Rig::kDataVa + 0x100 : Rig::kUserVa + 0x100000;
  for (unsigned r = 1; r < 32; ++r) rig.set(r, scratch);
  if (!privileged) rig.cpu.write_pstate(PSTATE_PEF);
  rig.cpu.set_pc(entry);
  rig.cpu.set_npc(entry + 4);
  const uint64_t retired = rig.cpu.instret;

  Insn in = decode(w);
  ASSERT_NE(in.fn, nullptr);
  StopReason r = rig.cpu.run(1);
  const CpuState &st = rig.cpu.st;
  EXPECT_TRUE(r == StopReason::Budget || r == StopReason::Halted || r == StopReason::Idle) << stop_reason_name(r);
  const bool trapped = st.tl >= 1 && st.trap[st.tl].tpc == entry && rig.cpu.pc() == st.tba + 32ull * st.trap[st.tl].tt;
  const bool parked = rig.cpu.pc() == entry && (r == StopReason::Halted || r == StopReason::Idle);
  const bool finished = rig.cpu.instret == retired + 1 && (rig.cpu.pc() != entry || parked);
  EXPECT_TRUE(trapped || finished) << "pc " << rig.cpu.pc() << " tl " << unsigned(st.tl) << " tt " << st.trap[st.tl].tt
                                   << " retired " << rig.cpu.instret - retired;
}

TEST(CpuRobustness, EveryOpcodeFormDecodesAndRuns) {
  for (uint32_t op = 0; op < 4; ++op)
    for (uint32_t op3 = 0; op3 < 64; ++op3)
      for (uint32_t low : {0u, 0x2000u, 0x1fffu, 0x3fffu, 0x1234u}) {
        uint32_t w = (op << 30) | (op3 << 19) | low | (3u << 25) | (5u << 14);
        for (bool privileged : {false, true}) {
          SCOPED_TRACE(testing::Message() << std::hex << "word 0x" << w << (privileged ? " privileged" : " user"));
          run_one(w, privileged);
        }
      }
}

}  // namespace
