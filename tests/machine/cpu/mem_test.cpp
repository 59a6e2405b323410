// Loads and stores of every width, sign extension, alignment traps, atomics, little-endian and
// alternate-space accesses, control-register ASIs.
#include "snippet.h"
#include "snippets_mem.h"

namespace {

using namespace sun4v;

constexpr uint64_t kData = Rig::kDataVa;
constexpr uint8_t kPattern[16] = {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87,
                                  0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

struct MemCase {
  const char *sym;
  uint64_t o1;
  uint64_t o2, o3;  // expected (o3 only when check_o3)
  bool check_o3;
  int64_t mem0;          // expected big-endian doubleword at the data address, -1 unchecked
  unsigned trap;         // 0: none
  unsigned tpc_off = 0;  // of the trapping instruction
};

const MemCase kCases[] = {
    {"ldsb", 0, 0xffffffffffffff80, 0, false, -1, 0},
    {"ldub", 0, 0x80, 0, false, -1, 0},
    {"ldsh", 0, 0xffffffffffff8081, 0, false, -1, 0},
    {"lduh", 0, 0x8081, 0, false, -1, 0},
    {"ldsw", 0, 0xffffffff80818283, 0, false, -1, 0},
    {"lduw", 0, 0x80818283, 0, false, -1, 0},
    {"ldx", 0, 0x8081828384858687, 0, false, -1, 0},
    {"ldx_off", 0, 0x0102030405060708, 0, false, -1, 0},
    {"ldd", 0, 0x80818283, 0x84858687, true, -1, 0},
    {"stb", 0x1ff, 0x5555, 0, false, static_cast<int64_t>(0x80ff828384858687), 0},
    {"sth", 0x12345, 0x5555, 0, false, static_cast<int64_t>(0x8081234584858687), 0},
    {"stw", 0xaabbccdd11223344, 0x5555, 0, false, static_cast<int64_t>(0x8081828311223344), 0},
    {"stx", 0x1122334455667788, 0x5555, 0, false, 0x1122334455667788, 0},
    {"std", 0xdeadbeef, 0xdeadbeef, 0, false, static_cast<int64_t>(0xdeadbeef00000000), 0},
    {"casa_hit", 0x80818283, 0x80818283, 0, false, 0x0000000084858687 | (0x12345678ll << 32), 0},
    {"casa_hit", 0x1, 0x80818283, 0, false, static_cast<int64_t>(0x8081828384858687), 0},
    {"casxa", 0x8081828384858687, 0x8081828384858687, 0, false, 0x12345678, 0},
    {"cas_impl", 0x80818283, 0x80818283, 0, false, 0x0000000084858687 | (0x12345678ll << 32), 0},
    {"ldstub", 0, 0x80, 0, false, static_cast<int64_t>(0xff81828384858687), 0},
    {"swap", 0, 0x80818283, 0, false, 0x1234567884858687, 0},
    {"lduwa_le", 0, 0x83828180, 0, false, -1, 0},
    {"ldxa_le", 0, 0x8786858483828180, 0, false, -1, 0},
    {"stha_le", 0x1234, 0x5555, 0, false, static_cast<int64_t>(0x3412828384858687), 0},
    {"ldxa_real", Rig::kCodeRa + (kData - Rig::kCodeVa) + 8, 0x0102030405060708, 0, false, -1, 0},
    {"ldxa_nucleus", 0, 0x8081828384858687, 0, false, -1, 0},
    {"ldtwa_quad", 0, 0x8081828384858687, 0x0102030405060708, true, -1, 0},
    {"scratch", 0xabcdef, 0xabcdef, 0, false, -1, 0},
    {"ctxreg", 0x1234, 0x1234 & 0x1fff, 0, false, -1, 0},
    {"prefetch", 0, 0x5555, 0, false, -1, 0},
    {"membar", 0, 0x5555, 0, false, -1, 0},
    {"flush_self", 0, 0x5555, 0, false, -1, 0},
    {"ldx_am", 0, 0x8081828384858687, 0, false, -1, 0},
    {"lduw_cle", 0, 0x83828180, 0, false, -1, 0},
    {"lduh_mis", 0, 0x5555, 0, false, -1, TT_MEM_ADDRESS_NOT_ALIGNED},
    {"ldx_mis", 0, 0x5555, 0, false, -1, TT_MEM_ADDRESS_NOT_ALIGNED},
    {"stw_mis", 7, 0x5555, 0, false, static_cast<int64_t>(0x8081828384858687), TT_MEM_ADDRESS_NOT_ALIGNED},
    {"ldd_mis", 0, 0x5555, 0, false, -1, TT_MEM_ADDRESS_NOT_ALIGNED},
    {"lddf_mis", 0, 0x5555, 0, false, -1, TT_LDDF_MEM_ADDRESS_NOT_ALIGNED},
    {"stdf_mis", 0, 0x5555, 0, false, -1, TT_STDF_MEM_ADDRESS_NOT_ALIGNED},
    {"casa_mis", kData + 2, 0x12345678, 0, false, -1, TT_MEM_ADDRESS_NOT_ALIGNED},
    {"scratch_bad", 0, 0x5555, 0, false, -1, TT_DATA_ACCESS_EXCEPTION, 4},
    {"ldxa_hyper", 0, 0x5555, 0, false, -1, TT_PRIVILEGED_ACTION},
    {"ldxa_badasi", 0, 0x5555, 0, false, -1, TT_DATA_ACCESS_EXCEPTION},
    {"stxa_nofault", 0, 0x5555, 0, false, -1, TT_DATA_ACCESS_EXCEPTION},
    {"ldxa_real_bad", 0x8000, 0x5555, 0, false, -1, TT_DATA_ACCESS_EXCEPTION},
};

TEST(CpuMem, LoadsStoresAtomicsAsis) {
  for (const MemCase &c : kCases) {
    SCOPED_TRACE(c.sym);
    Rig rig;
    rig.load(snippets_mem::blob);
    uint64_t ra = rig.data_ra(kData);
    rig.ram.write_bytes(ra, kPattern, sizeof kPattern);
    rig.start(c.sym);
    rig.set(O0, std::string(c.sym) == "ldx_am" ? 0xabcdef0000000000 | kData : kData);
    rig.set(O1, c.o1);
    rig.set(O2, std::string(c.sym).rfind("cas", 0) == 0 ? 0x12345678
                : std::string(c.sym) == "swap"          ? 0x12345678
                                                        : 0x5555);
    EXPECT_EQ(rig.run(), StopReason::Halted);
    if (c.trap) {
      EXPECT_EQ(rig.cpu.st.tl, 1);
      EXPECT_EQ(rig.cpu.st.trap[1].tt, c.trap) << std::hex << rig.cpu.st.trap[1].tt;
      EXPECT_EQ(rig.cpu.st.trap[1].tpc, rig.at(c.sym) + c.tpc_off);
    } else {
      EXPECT_EQ(rig.cpu.st.tl, 0) << "trap " << std::hex << rig.cpu.st.trap[1].tt;
    }
    EXPECT_EQ(rig.r(O2), c.o2) << std::hex << rig.r(O2);
    if (c.check_o3) {
      EXPECT_EQ(rig.r(O3), c.o3) << std::hex << rig.r(O3);
    }
    if (c.mem0 >= 0) {
      uint64_t m = 0;
      rig.ram.read(ra, m);
      EXPECT_EQ(m, static_cast<uint64_t>(c.mem0)) << std::hex << m;
    }
  }
}

// Alignment and privileged-action traps report the address in the fault status area.
TEST(CpuMem, AlignmentFaultReportsAddress) {
  Rig rig;
  rig.load(snippets_mem::blob);
  uint64_t fsa = Rig::kRamBase + 0x1000;
  ASSERT_EQ(rig.mmu.set_fault_area(fsa), MmuStatus::Ok);
  rig.start("ldx_mis");
  rig.set(O0, kData);
  EXPECT_EQ(rig.run(), StopReason::Halted);
  uint64_t dfa = 0;
  rig.ram.read(fsa + MMU_FSA_DFA, dfa);
  EXPECT_EQ(dfa, kData + 4);
}

// A store into an instruction that was already decoded is seen when it runs again.
TEST(CpuMem, StoreToDecodedCodeIsSeen) {
  Rig rig;
  rig.load(snippets_mem::blob);
  rig.start("prefetch");
  EXPECT_EQ(rig.run(), StopReason::Halted);
  // Patch the prefetch into "mov 42, %o2" (or %g0, 42, %o2) through a guest store.
  rig.start("stw");
  rig.set(O0, rig.at("prefetch") - 4);
  rig.set(O1, 0x9410202a);
  EXPECT_EQ(rig.run(), StopReason::Halted);
  rig.start("prefetch");
  EXPECT_EQ(rig.run(), StopReason::Halted);
  EXPECT_EQ(rig.r(O2), 42u);
}

}  // namespace

namespace {

// A page whose decoded instructions were all overwritten loses its code mark, so that its
// stores take the fast path again; running code there marks it again.
TEST(CpuMem, CodeMarkFollowsDecodedInstructions) {
  Rig rig;
  rig.load(snippets_mem::blob);
  rig.start("ldub");
  rig.set(O0, Rig::kDataVa);
  EXPECT_EQ(rig.run(), StopReason::Halted);
  EXPECT_TRUE(rig.ram.is_code_page(Rig::kCodeRa));
  std::vector<uint8_t> zeros(Ram::kPageSize, 0);
  rig.ram.write_bytes(Rig::kCodeRa, zeros.data(), zeros.size());
  EXPECT_FALSE(rig.ram.is_code_page(Rig::kCodeRa));
  rig.load(snippets_mem::blob);
  rig.start("ldub");
  EXPECT_EQ(rig.run(), StopReason::Halted);
  EXPECT_EQ(rig.r(O2), 0u);
  EXPECT_TRUE(rig.ram.is_code_page(Rig::kCodeRa));
}

}  // namespace

namespace {

// A frame that held decoded user code and is filled again through another mapping (as a loader
// fills a reused frame through the kernel's own), runs its new code: at its old address and
// mapped afresh at another one.
TEST(CpuMem, ReusedCodeFrameRunsItsNewCode) {
  constexpr uint64_t kAlias = 0xc00000;   // the kernel's view of the user frame
  constexpr uint64_t kMoved = 0x1000000;  // where the frame is mapped the second time
  Rig rig;
  rig.load(snippets_mem::blob);
  ASSERT_EQ(rig.mmu.map_perm(kAlias, Rig::tte(Rig::kUserRa, 3, TTE_P | TTE_W | TTE_CP | TTE_CV), MAP_DTLB),
            MmuStatus::Ok);
  uint64_t slot = rig.off("ldub");
  auto rewrite = [&](uint32_t word) {
    rig.cpu.write_pstate(PSTATE_PRIV | PSTATE_PEF);
    rig.start("stw");
    rig.set(O0, kAlias + slot - 4);
    rig.set(O1, word);
    EXPECT_EQ(rig.run(), StopReason::Halted);
    EXPECT_EQ(rig.cpu.st.tl, 0);
  };
  auto run_user = [&](uint64_t va) {
    rig.cpu.write_pstate(PSTATE_PEF);
    rig.cpu.set_pc(va + slot);
    rig.cpu.set_npc(va + slot + 4);
    rig.set(O0, va + 0x100000);
    rig.set(O2, 0x5555);
    EXPECT_EQ(rig.run(), StopReason::Halted);
    EXPECT_EQ(rig.cpu.st.tl, 0) << "trap " << std::hex << rig.cpu.st.trap[1].tt;
    return rig.r(O2);
  };
  EXPECT_EQ(run_user(Rig::kUserVa), 0u);  // ldub of zeroed memory, now decoded
  rewrite(0x9410202a);                    // mov 42, %o2
  EXPECT_EQ(run_user(Rig::kUserVa), 42u);
  ASSERT_EQ(rig.mmu.unmap_perm(Rig::kUserVa, MAP_ITLB | MAP_DTLB), MmuStatus::Ok);
  ASSERT_EQ(rig.mmu.map_perm(kMoved, Rig::tte(Rig::kUserRa, 3, TTE_X | TTE_W | TTE_CP | TTE_CV), MAP_ITLB | MAP_DTLB),
            MmuStatus::Ok);
  rewrite(0x94102007);  // mov 7, %o2
  EXPECT_EQ(run_user(kMoved), 7u);
  rewrite(0x9410200b);  // mov 11, %o2, while the new mapping's decoded page is live
  EXPECT_EQ(run_user(kMoved), 11u);
}

}  // namespace

namespace {

struct NoHooks : sun4v::TraceHooks {};

// A loop rewriting the target or the delay slot of its own branch runs the new code on every
// pass, in the threaded loop (which carries the target's slot across the delay slot) and
// instruction by instruction, with the same count.
TEST(CpuMem, LoopsRewritingTheirBranchTargetOrDelaySlotRunTheNewCode) {
  uint64_t counts[2][2] = {};
  const char *const snippets[] = {"patch_target", "patch_slot"};
  for (int s = 0; s < 2; ++s)
    for (int traced = 0; traced < 2; ++traced) {
      SCOPED_TRACE(std::string(snippets[s]) + (traced ? ", traced" : ", threaded"));
      Rig rig;
      NoHooks hooks;
      if (traced) rig.cpu.set_trace_hooks(&hooks);
      rig.load(snippets_mem::blob);
      rig.start(snippets[s]);
      rig.set(O0, 20);
      rig.set(O1, 0x9402a001);  // add %o2, 1, %o2
      uint64_t before = rig.cpu.instret;
      EXPECT_EQ(rig.run(), StopReason::Halted);
      EXPECT_EQ(rig.cpu.st.tl, 0) << "trap " << std::hex << rig.cpu.st.trap[1].tt;
      EXPECT_EQ(rig.r(O2), 20u * 21 / 2);
      counts[s][traced] = rig.cpu.instret - before;
    }
  EXPECT_EQ(counts[0][0], counts[0][1]);
  EXPECT_EQ(counts[1][0], counts[1][1]);
}

}  // namespace
