// The sun4v MMU: hypervisor-side operations and their checks, TLB eviction versus permanent
// mappings, demaps, TSB hits and misses (context-match and context-ignoring), the fault status
// area, protection and privilege faults, contexts at TL 0 and TL > 0, the VA hole, ASI_REAL.
#include "snippet.h"
#include "snippets_mmu.h"

namespace {

using namespace sun4v;

constexpr uint64_t kFsa = Rig::kRamBase + 0x2000;
constexpr uint64_t kPageVa = 0x20000000;  // a test page, 8K
constexpr uint64_t kPageRa = Rig::kRamBase + 0x100000;
constexpr uint64_t kTsbRa = Rig::kRamBase + 0x200000;  // 512 entries x 16 bytes
constexpr uint64_t kDescRa = Rig::kRamBase + 0x4000;

uint64_t tte8k(uint64_t ra, uint64_t bits) { return TTE_V | ra | bits | TTE_CP | TTE_CV; }

struct MmuRig : Rig {
  MmuRig() {
    load(snippets_mmu::blob);
    EXPECT_EQ(mmu.set_fault_area(kFsa), MmuStatus::Ok);
    ram.write<uint64_t>(kPageRa, 0x1122334455667788);
  }
  uint64_t fsa(uint64_t off) {
    uint64_t v = 0;
    ram.read(kFsa + off, v);
    return v;
  }
  void clear_fsa() {
    for (uint64_t o = 0; o < MMU_FSA_SIZE; o += 8) ram.write<uint64_t>(kFsa + o, 0xdead);
  }
  // One TSB descriptor for the class, 512 entries, indexed by page size code `idx`.
  MmuStatus tsb(bool ctx0, uint32_t ctx_index, uint16_t idx = 0, uint32_t mask = 1) {
    write_tsb_descr(ram, kDescRa, tsb_descr_t{idx, 1, 512, ctx_index, mask, kTsbRa, 0});
    return mmu.set_tsbs(ctx0, 1, kDescRa);
  }
  void tsb_entry(uint64_t va, unsigned shift, uint64_t tag_ctx, uint64_t data) {
    uint64_t idx = (va >> shift) & 511;
    ram.write<uint64_t>(kTsbRa + TSB_ENTRY_SIZE * idx + TSB_ENTRY_TAG, tsb_tag(va, tag_ctx));
    ram.write<uint64_t>(kTsbRa + TSB_ENTRY_SIZE * idx + TSB_ENTRY_DATA, data);
  }
  // Runs sym in user mode with primary context ctx (code reachable there through a 4M ITLB entry).
  StopReason run_user(const char *sym, uint16_t ctx, uint64_t o0, uint64_t o1 = 0) {
    EXPECT_EQ(mmu.map_addr(kUserVa, ctx, tte(kUserRa, 3, TTE_X | TTE_CP), MAP_ITLB), MmuStatus::Ok);
    cpu.write_context(true, ctx);
    cpu.write_tl(0);
    cpu.set_gl(0);
    start_user(sym);
    set(O0, o0);
    set(O1, o1);
    set(O2, 0x5555);
    return run();
  }
  StopReason run_priv(const char *sym, uint64_t o0, uint64_t o1 = 0) {
    cpu.write_tl(0);
    cpu.set_gl(0);
    cpu.write_pstate(PSTATE_PRIV | PSTATE_PEF);
    start(sym);
    set(O0, o0);
    set(O1, o1);
    set(O2, 0x5555);
    return run();
  }
  unsigned trap_tt() const { return cpu.st.tl ? cpu.st.trap[cpu.st.tl].tt : 0; }
};

TEST(MmuOps, ArgumentChecks) {
  MmuRig rig;
  Mmu &m = rig.mmu;
  uint64_t good = tte8k(kPageRa, TTE_W);
  EXPECT_EQ(m.map_addr(kPageVa, 5, good, 0), MmuStatus::Inval);
  EXPECT_EQ(m.map_addr(kPageVa, 5, good, 4), MmuStatus::Inval);
  EXPECT_EQ(m.map_addr(0x0000800000000000, 5, good, MAP_DTLB), MmuStatus::Inval) << "VA hole";
  EXPECT_EQ(m.map_addr(kPageVa, 8192, good, MAP_DTLB), MmuStatus::Inval);
  EXPECT_EQ(m.map_addr(kPageVa, 5, good & ~TTE_V, MAP_DTLB), MmuStatus::Inval);
  EXPECT_EQ(m.map_addr(kPageVa, 5, (good & ~0xfull) | 2, MAP_DTLB), MmuStatus::BadPgsz);
  EXPECT_EQ(m.map_addr(kPageVa, 5, tte8k(0x8000, 0), MAP_DTLB), MmuStatus::NoRaddr);
  EXPECT_EQ(m.map_addr(kPageVa, 5, good, MAP_DTLB), MmuStatus::Ok);
  EXPECT_EQ(m.map_perm(kPageVa + 0x1000, good, MAP_DTLB), MmuStatus::Inval) << "misaligned";
  EXPECT_EQ(m.unmap_perm(kPageVa, MAP_DTLB), MmuStatus::NoMap);
  // Two are used by the rig; six more fit, the ninth does not.
  for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(m.map_perm(kPageVa + 0x2000 * i, good, MAP_DTLB), MmuStatus::Ok);
  EXPECT_EQ(m.map_perm(kPageVa + 0x2000 * 6, good, MAP_DTLB), MmuStatus::TooMany);
  EXPECT_EQ(m.map_perm(kPageVa, good | TTE_X, MAP_DTLB), MmuStatus::Inval) << "same VA, other TTE";
  EXPECT_EQ(m.unmap_perm(kPageVa, MAP_DTLB), MmuStatus::Ok);
  EXPECT_EQ(m.set_fault_area(kFsa + 8), MmuStatus::BadAlign);
  EXPECT_EQ(m.set_fault_area(0x40), MmuStatus::NoRaddr);
  EXPECT_EQ(m.demap_all(0), MmuStatus::Inval);
}

TEST(MmuOps, TsbDescriptorChecks) {
  MmuRig rig;
  EXPECT_EQ(rig.tsb(false, 0), MmuStatus::Ok);
  EXPECT_EQ(rig.mmu.tsb_count(false), 1u);
  EXPECT_EQ(rig.tsb(false, 0, 2, 4), MmuStatus::BadPgsz);
  EXPECT_EQ(rig.mmu.tsb_count(false), 0u) << "an error leaves the class empty";
  EXPECT_EQ(rig.tsb(false, 0, 3, 1), MmuStatus::Inval) << "index size not in the mask";
  EXPECT_EQ(rig.tsb(false, 0, 3, 9), MmuStatus::Inval) << "a smaller size in the mask";
  EXPECT_EQ(rig.tsb(false, 7), MmuStatus::Inval);
  rig.ram.write<uint16_t>(kDescRa + 2, 2);
  EXPECT_EQ(rig.mmu.set_tsbs(false, 1, kDescRa), MmuStatus::BadTsb);
  EXPECT_EQ(rig.mmu.set_tsbs(false, 1, kDescRa + 4), MmuStatus::BadAlign);
  EXPECT_EQ(rig.mmu.set_tsbs(false, 1, 0x100), MmuStatus::NoRaddr);
  EXPECT_EQ(rig.mmu.set_tsbs(false, 9, kDescRa), MmuStatus::Inval);
  EXPECT_EQ(rig.mmu.set_tsbs(false, 0, 0), MmuStatus::Ok);
}

// The TLB replaces entries; permanent mappings stay.
TEST(MmuOps, EvictionSparesPermanentMappings) {
  Ram ram(Rig::kRamBase, 16 << 20);
  Mmu mmu(ram, 4);
  ASSERT_EQ(mmu.map_perm(0x400000, TTE_V | (Rig::kRamBase + 0x400000) | TTE_P | 3, MAP_DTLB), MmuStatus::Ok);
  for (unsigned i = 0; i < 5; ++i)
    ASSERT_EQ(mmu.map_addr(kPageVa + 0x2000 * i, 0, tte8k(kPageRa, 0), MAP_DTLB), MmuStatus::Ok);
  Translation t;
  unsigned tt = 0;
  AccessReq req{kPageVa, 0, Access::Load, true, false, false};
  EXPECT_FALSE(mmu.translate(req, t, tt)) << "the oldest entry was evicted";
  EXPECT_EQ(tt, TT_FAST_DATA_ACCESS_MMU_MISS);
  req.va = kPageVa + 0x2000 * 4;
  EXPECT_TRUE(mmu.translate(req, t, tt));
  req.va = 0x400000 + 0x12345;
  EXPECT_TRUE(mmu.translate(req, t, tt));
  EXPECT_EQ(t.ra, Rig::kRamBase + 0x400000 + 0x12345);
  EXPECT_EQ(mmu.demap_all(MAP_DTLB), MmuStatus::Ok);
  EXPECT_TRUE(mmu.translate(req, t, tt)) << "demap-all keeps permanent mappings";
}

TEST(MmuAccess, LoadHitsMappedPageThroughPrimaryContext) {
  MmuRig rig;
  ASSERT_EQ(rig.mmu.map_addr(kPageVa, 5, tte8k(kPageRa, 0), MAP_DTLB), MmuStatus::Ok);
  EXPECT_EQ(rig.run_user("ldx_o0", 5, kPageVa + 8 - 8), StopReason::Halted);
  EXPECT_EQ(rig.cpu.st.tl, 0) << std::hex << rig.trap_tt();
  EXPECT_EQ(rig.r(O2), 0x1122334455667788u);
}

TEST(MmuAccess, FastMissWithoutTsbs) {
  MmuRig rig;
  rig.clear_fsa();
  EXPECT_EQ(rig.run_user("ldx_o0", 5, kPageVa + 0x18), StopReason::Halted);
  EXPECT_EQ(rig.trap_tt(), TT_FAST_DATA_ACCESS_MMU_MISS);
  EXPECT_EQ(rig.fsa(MMU_FSA_DFA), kPageVa);
  EXPECT_EQ(rig.fsa(MMU_FSA_DFC), 5u);
  EXPECT_EQ(rig.fsa(MMU_FSA_DFT), 0xdeadu) << "fast misses leave the type alone";
  EXPECT_EQ(rig.r(O2), 0x5555u);
  // instruction side
  rig.clear_fsa();
  rig.cpu.write_context(true, 0);
  EXPECT_EQ(rig.run_priv("jmp_o0", kPageVa), StopReason::Halted);
  EXPECT_EQ(rig.trap_tt(), TT_FAST_INSTRUCTION_ACCESS_MMU_MISS);
  EXPECT_EQ(rig.cpu.st.trap[1].tpc, kPageVa);
  EXPECT_EQ(rig.fsa(MMU_FSA_IFA), kPageVa);
  EXPECT_EQ(rig.fsa(MMU_FSA_IFC), 0u);
}

// TSB walk: which tags hit for context-match and context-ignoring TSBs.
struct TsbCase {
  uint32_t ctx_index;
  uint64_t tag_ctx;
  bool hit;
};
const TsbCase kTsbCases[] = {
    {0, 0, true},           // context-ignoring: tags hold context 0
    {0, 5, false},          // ... a tag with the context never matches
    {0xffffffff, 5, true},  // context-match: the tag's context is compared
    {0xffffffff, 6, false},
};

TEST(MmuAccess, TsbHitAndMiss) {
  for (const TsbCase &c : kTsbCases) {
    SCOPED_TRACE(std::to_string(c.ctx_index) + " tag ctx " + std::to_string(c.tag_ctx));
    MmuRig rig;
    ASSERT_EQ(rig.tsb(false, c.ctx_index), MmuStatus::Ok);
    rig.tsb_entry(kPageVa, 13, c.tag_ctx, tte8k(kPageRa, 0));
    rig.clear_fsa();
    EXPECT_EQ(rig.run_user("ldx_o0", 5, kPageVa), StopReason::Halted);
    if (c.hit) {
      EXPECT_EQ(rig.cpu.st.tl, 0) << std::hex << rig.trap_tt();
      EXPECT_EQ(rig.r(O2), 0x1122334455667788u);
      EXPECT_EQ(rig.mmu.tsb_hits(), 1u);
      bool loaded = false;
      for (const TlbEntry &e : rig.mmu.dtlb()) loaded |= e.valid && e.va == kPageVa && e.ctx == 5;
      EXPECT_TRUE(loaded) << "the hit is loaded into the TLB with the access's context";
    } else {
      EXPECT_EQ(rig.trap_tt(), TT_DATA_ACCESS_MMU_MISS);
      EXPECT_EQ(rig.fsa(MMU_FSA_DFT), MMU_FT_MISS);
      EXPECT_EQ(rig.fsa(MMU_FSA_DFA), kPageVa);
      EXPECT_EQ(rig.fsa(MMU_FSA_DFC), 5u);
    }
  }
}

TEST(MmuAccess, TsbWith4MPages) {
  MmuRig rig;
  ASSERT_EQ(rig.tsb(false, 0, 3, 8), MmuStatus::Ok);
  uint64_t va = 0x40000000, ra = Rig::kRamBase + 0xc00000;
  rig.ram.write<uint64_t>(ra + 0x123450, 42);
  rig.tsb_entry(va, 22, 0, TTE_V | ra | TTE_CP | 3);
  EXPECT_EQ(rig.run_user("ldx_o0", 9, va + 0x123450), StopReason::Halted);
  EXPECT_EQ(rig.cpu.st.tl, 0) << std::hex << rig.trap_tt();
  EXPECT_EQ(rig.r(O2), 42u);
}

TEST(MmuAccess, ContextZeroTsbAndPermanentFallback) {
  MmuRig rig;
  ASSERT_EQ(rig.tsb(true, 0), MmuStatus::Ok);
  EXPECT_EQ(rig.run_priv("ldx_o0", Rig::kDataVa), StopReason::Halted);
  EXPECT_EQ(rig.cpu.st.tl, 0) << "permanent mappings are searched after the TSB";
  EXPECT_EQ(rig.run_priv("ldx_o0", kPageVa), StopReason::Halted);
  EXPECT_EQ(rig.trap_tt(), TT_DATA_ACCESS_MMU_MISS);
  EXPECT_EQ(rig.fsa(MMU_FSA_DFC), 0u);
}

TEST(MmuAccess, ProtectionFaultRemovesTheEntry) {
  MmuRig rig;
  ASSERT_EQ(rig.mmu.map_addr(kPageVa, 5, tte8k(kPageRa, 0), MAP_DTLB), MmuStatus::Ok);
  EXPECT_EQ(rig.run_user("ldx_o0", 5, kPageVa), StopReason::Halted);
  EXPECT_EQ(rig.cpu.st.tl, 0);
  rig.clear_fsa();
  EXPECT_EQ(rig.run_user("stx_o0", 5, kPageVa + 0x10, 7), StopReason::Halted);
  EXPECT_EQ(rig.trap_tt(), TT_FAST_DATA_ACCESS_PROTECTION);
  EXPECT_EQ(rig.fsa(MMU_FSA_DFA), kPageVa);
  EXPECT_EQ(rig.fsa(MMU_FSA_DFC), 5u);
  EXPECT_EQ(rig.fsa(MMU_FSA_DFT), 0xdeadu);
  for (const TlbEntry &e : rig.mmu.dtlb()) EXPECT_FALSE(e.valid && e.va == kPageVa);
  uint64_t v = 0;
  rig.ram.read(kPageRa + 0x10, v);
  EXPECT_EQ(v, 0u) << "nothing stored";
  // CAS needs write permission too, even when it would not store.
  ASSERT_EQ(rig.mmu.map_addr(kPageVa, 5, tte8k(kPageRa, 0), MAP_DTLB), MmuStatus::Ok);
  EXPECT_EQ(rig.run_user("casx_o0", 5, kPageVa), StopReason::Halted);
  EXPECT_EQ(rig.trap_tt(), TT_FAST_DATA_ACCESS_PROTECTION);
}

struct ExcCase {
  const char *what;
  bool user;
  const char *sym;
  uint64_t va;
  uint64_t tte_bits;  // mapping at kPageVa in context 5 (user) or context 0 (privileged)
  unsigned tt;
  uint64_t ft;
};
const ExcCase kExc[] = {
    {"user load of a privileged page", true, "ldx_o0", kPageVa, TTE_P, TT_DATA_ACCESS_EXCEPTION, MMU_FT_PRIV},
    {"VA hole load", true, "ldx_o0", 0x0000800000000000, 0, TT_DATA_ACCESS_EXCEPTION, MMU_FT_INVALID_VA},
    {"VA hole fetch", false, "jmp_o0", 0xffff7ffffffff000, 0, TT_INSTRUCTION_ACCESS_EXCEPTION, MMU_FT_INVALID_VA},
    {"fetch without X", false, "jmp_o0", kPageVa, 0, TT_INSTRUCTION_ACCESS_EXCEPTION, MMU_FT_PROT},
    {"as-if-user load of a privileged page", false, "ldxa_aiup", kPageVa, TTE_P, TT_DATA_ACCESS_EXCEPTION, MMU_FT_PRIV},
    {"privileged ASI from user mode", true, "ldxa_real", kPageRa, 0, TT_PRIVILEGED_ACTION, 0},
};

TEST(MmuAccess, AccessExceptionsAndFaultTypes) {
  for (const ExcCase &c : kExc) {
    SCOPED_TRACE(c.what);
    MmuRig rig;
    uint16_t ctx = c.user ? 5 : 0;
    ASSERT_EQ(rig.mmu.map_addr(kPageVa, ctx, tte8k(kPageRa, c.tte_bits), MAP_DTLB | MAP_ITLB), MmuStatus::Ok);
    rig.clear_fsa();
    StopReason r = c.user ? rig.run_user(c.sym, ctx, c.va) : rig.run_priv(c.sym, c.va);
    EXPECT_EQ(r, StopReason::Halted);
    EXPECT_EQ(rig.trap_tt(), c.tt) << std::hex << rig.trap_tt();
    if (c.ft) {
      bool insn = c.tt == TT_INSTRUCTION_ACCESS_EXCEPTION;
      EXPECT_EQ(rig.fsa(insn ? MMU_FSA_IFT : MMU_FSA_DFT), c.ft);
      EXPECT_EQ(rig.fsa(insn ? MMU_FSA_IFA : MMU_FSA_DFA), c.va);
    }
    EXPECT_EQ(rig.r(O2), 0x5555u);
  }
}

// Alternate-space accesses trap in priority order: alignment (mem_address_not_aligned) before
// privilege (privileged_action) before the ASI itself (data_access_exception), whatever the ASI.
// The fault status area gets the context of the access: the ASI's own, 0 where nothing is
// translated. User rows run with primary context 5, privileged ones with 0; secondary is 7.
struct AsiOrderCase {
  const char *what;
  bool user;
  const char *sym;
  uint64_t va;
  unsigned tt;
  uint64_t dft;  // 0xdead: not written
  uint64_t dfc;
};
const AsiOrderCase kAsiOrder[] = {
    {"misaligned restricted ASI from user mode", true, "lduwa_real", kPageRa + 2, TT_MEM_ADDRESS_NOT_ALIGNED, 0xdead,
     0},
    {"restricted ASI from user mode", true, "lduwa_real", kPageRa, TT_PRIVILEGED_ACTION, 0xdead, 0},
    {"misaligned as-if-user secondary from user mode", true, "lduwa_aius", kPageVa + 2, TT_MEM_ADDRESS_NOT_ALIGNED,
     0xdead, 7},
    {"as-if-user secondary from user mode", true, "lduwa_aius", kPageVa, TT_PRIVILEGED_ACTION, 0xdead, 7},
    {"misaligned secondary from user mode", true, "lduwa_secondary", kPageVa + 1, TT_MEM_ADDRESS_NOT_ALIGNED, 0xdead,
     7},
    {"misaligned secondary", false, "lduwa_secondary", kPageVa + 2, TT_MEM_ADDRESS_NOT_ALIGNED, 0xdead, 7},
    {"misaligned casxa secondary", false, "casxa_secondary", kPageVa + 4, TT_MEM_ADDRESS_NOT_ALIGNED, 0xdead, 7},
    {"misaligned twin load secondary", false, "ldtwa_secondary", kPageVa + 8, TT_MEM_ADDRESS_NOT_ALIGNED, 0xdead, 7},
    {"misaligned scratchpad", false, "ldxa_scratch", 0x4, TT_MEM_ADDRESS_NOT_ALIGNED, 0xdead, 0},
    {"scratchpad register that does not exist", false, "ldxa_scratch", 0x20, TT_DATA_ACCESS_EXCEPTION,
     MMU_FT_INVALID_ASI, 0},
    {"scratchpad from user mode", true, "ldxa_scratch", 0x8, TT_PRIVILEGED_ACTION, 0xdead, 0},
    {"misaligned MMU register", false, "ldxa_mmu", 0xc, TT_MEM_ADDRESS_NOT_ALIGNED, 0xdead, 0},
    {"misaligned hyperprivileged ASI", false, "ldxa_hyper", 0x4, TT_MEM_ADDRESS_NOT_ALIGNED, 0xdead, 0},
    {"hyperprivileged ASI", false, "ldxa_hyper", 0, TT_PRIVILEGED_ACTION, 0xdead, 0},
    {"misaligned undefined ASI", false, "ldxa_badasi", kPageVa + 4, TT_MEM_ADDRESS_NOT_ALIGNED, 0xdead, 0},
    {"undefined ASI", false, "ldxa_badasi", kPageVa, TT_DATA_ACCESS_EXCEPTION, MMU_FT_INVALID_ASI, 0},
};

TEST(MmuAccess, AlternateSpaceTrapPriorityAndFaultContext) {
  for (const AsiOrderCase &c : kAsiOrder) {
    SCOPED_TRACE(c.what);
    MmuRig rig;
    rig.cpu.write_context(false, 7);
    rig.clear_fsa();
    StopReason r = c.user ? rig.run_user(c.sym, 5, c.va) : rig.run_priv(c.sym, c.va);
    EXPECT_EQ(r, StopReason::Halted);
    EXPECT_EQ(rig.trap_tt(), c.tt) << std::hex << rig.trap_tt();
    EXPECT_EQ(rig.fsa(MMU_FSA_DFT), c.dft);
    EXPECT_EQ(rig.fsa(MMU_FSA_DFA), c.va);
    EXPECT_EQ(rig.fsa(MMU_FSA_DFC), c.dfc);
    EXPECT_EQ(rig.r(O2), 0x5555u) << "nothing loaded";
  }
}

// A TSB entry that hits but names a real address outside RAM is an invalid TSB entry.
TEST(MmuAccess, TsbEntryOutsideRamIsAnInvalidTsbEntry) {
  const uint64_t bad_ra = Rig::kRamBase + Rig::kRamSize;
  for (bool fetch : {false, true}) {
    SCOPED_TRACE(fetch ? "fetch" : "load");
    MmuRig rig;
    ASSERT_EQ(rig.tsb(true, 0), MmuStatus::Ok);
    rig.tsb_entry(kPageVa, 13, 0, tte8k(bad_ra, TTE_X));
    rig.clear_fsa();
    EXPECT_EQ(rig.run_priv(fetch ? "jmp_o0" : "ldx_o0", kPageVa + 8), StopReason::Halted);
    EXPECT_EQ(rig.trap_tt(), fetch ? TT_INSTRUCTION_ACCESS_EXCEPTION : TT_DATA_ACCESS_EXCEPTION);
    EXPECT_EQ(rig.fsa(fetch ? MMU_FSA_IFT : MMU_FSA_DFT), uint64_t{MMU_FT_INVALID_TSB_ENTRY});
    EXPECT_EQ(rig.fsa(fetch ? MMU_FSA_IFA : MMU_FSA_DFA), kPageVa + 8);
    EXPECT_EQ(rig.fsa(fetch ? MMU_FSA_IFC : MMU_FSA_DFC), 0u);
    EXPECT_EQ(rig.mmu.tsb_hits(), 0u);
  }
}

// Implicit accesses use the primary context at TL 0 and the nucleus at TL > 0; explicit ASIs
// name their context; as-if-user ASIs check with user privilege.
TEST(MmuAccess, ContextsByTrapLevelAndAsi) {
  MmuRig rig;
  ASSERT_EQ(rig.mmu.map_addr(kPageVa, 5, tte8k(kPageRa, 0), MAP_DTLB), MmuStatus::Ok);
  // privileged code at TL 0 fetches through the primary context as well
  ASSERT_EQ(rig.mmu.map_addr(Rig::kCodeVa, 5, Rig::tte(Rig::kCodeRa, 3, TTE_P | TTE_X | TTE_CP), MAP_ITLB),
            MmuStatus::Ok);
  rig.cpu.write_context(true, 5);
  EXPECT_EQ(rig.run_priv("ldx_o0", kPageVa), StopReason::Halted);
  EXPECT_EQ(rig.cpu.st.tl, 0) << "TL 0: primary context 5";
  EXPECT_EQ(rig.r(O2), 0x1122334455667788u);

  rig.start("ldx_o0");
  rig.cpu.write_tl(1);
  rig.cpu.set_gl(1);
  rig.set(O0, kPageVa);
  rig.clear_fsa();
  EXPECT_EQ(rig.run(), StopReason::Halted);
  EXPECT_EQ(rig.cpu.st.tl, 2);
  EXPECT_EQ(rig.trap_tt(), TT_FAST_DATA_ACCESS_MMU_MISS) << "TL 1: nucleus";
  EXPECT_EQ(rig.fsa(MMU_FSA_DFC), 0u);
  EXPECT_EQ(rig.cpu.pc(), Rig::vector(TT_FAST_DATA_ACCESS_MMU_MISS, 1));

  MmuRig r2;
  ASSERT_EQ(r2.mmu.map_addr(kPageVa, 7, tte8k(kPageRa, 0), MAP_DTLB), MmuStatus::Ok);
  r2.cpu.write_context(false, 7);
  EXPECT_EQ(r2.run_priv("ldxa_aius", kPageVa), StopReason::Halted);
  EXPECT_EQ(r2.cpu.st.tl, 0);
  EXPECT_EQ(r2.r(O2), 0x1122334455667788u);
  EXPECT_EQ(r2.run_priv("ldxa_secondary", kPageVa), StopReason::Halted);
  EXPECT_EQ(r2.cpu.st.tl, 0);
  EXPECT_EQ(r2.run_priv("ldxa_nucleus", kPageVa), StopReason::Halted);
  EXPECT_EQ(r2.trap_tt(), TT_FAST_DATA_ACCESS_MMU_MISS);
}

TEST(MmuAccess, RealAddressAsiBypassesTranslation) {
  MmuRig rig;
  EXPECT_EQ(rig.run_priv("ldxa_real", kPageRa), StopReason::Halted);
  EXPECT_EQ(rig.cpu.st.tl, 0);
  EXPECT_EQ(rig.r(O2), 0x1122334455667788u);
  EXPECT_EQ(rig.run_priv("ldxa_real", 0x8000), StopReason::Halted);
  EXPECT_EQ(rig.trap_tt(), TT_DATA_ACCESS_EXCEPTION);
  EXPECT_EQ(rig.fsa(MMU_FSA_DFT), MMU_FT_INVALID_RA);
}

// Demaps drop translations the processor has cached in its soft TLB.
struct DemapCase {
  const char *what;
  int kind;  // 0 page, 1 context, 2 all, 3 other page, 4 other context
  bool still_mapped;
};
const DemapCase kDemaps[] = {
    {"demap page", 0, false},        {"demap context", 1, false},        {"demap all", 2, false},
    {"demap another page", 3, true}, {"demap another context", 4, true},
};

TEST(MmuAccess, DemapPageContextAll) {
  for (const DemapCase &c : kDemaps) {
    SCOPED_TRACE(c.what);
    MmuRig rig;
    ASSERT_EQ(rig.mmu.map_addr(kPageVa, 5, tte8k(kPageRa, TTE_W), MAP_DTLB), MmuStatus::Ok);
    EXPECT_EQ(rig.run_user("ldx_o0", 5, kPageVa), StopReason::Halted);
    ASSERT_EQ(rig.cpu.st.tl, 0);
    switch (c.kind) {
      case 0: EXPECT_EQ(rig.mmu.demap_page(kPageVa, 5, MAP_DTLB), MmuStatus::Ok); break;
      case 1: EXPECT_EQ(rig.mmu.demap_ctx(5, MAP_DTLB | MAP_ITLB), MmuStatus::Ok); break;
      case 2: EXPECT_EQ(rig.mmu.demap_all(MAP_DTLB), MmuStatus::Ok); break;
      case 3: EXPECT_EQ(rig.mmu.demap_page(kPageVa + 0x2000, 5, MAP_DTLB), MmuStatus::Ok); break;
      case 4: EXPECT_EQ(rig.mmu.demap_ctx(6, MAP_DTLB), MmuStatus::Ok); break;
    }
    rig.cpu.write_tl(0);
    rig.cpu.set_gl(0);
    StopReason r = rig.run_user("ldx_o0", 5, kPageVa);
    EXPECT_EQ(r, StopReason::Halted);
    if (c.still_mapped) {
      EXPECT_EQ(rig.cpu.st.tl, 0);
    } else {
      EXPECT_EQ(rig.trap_tt(), TT_FAST_DATA_ACCESS_MMU_MISS);
    }
  }
}

}  // namespace
