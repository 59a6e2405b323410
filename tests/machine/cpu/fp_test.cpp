// Floating point: single and double arithmetic and conversions with IEEE flags, comparisons and
// FP branches, FSR loads and stores, fp_disabled, IEEE traps, unimplemented quad and VIS.
#include <bit>
#include <cmath>

#include "snippet.h"
#include "snippets_fp.h"

namespace {

using namespace sun4v;

uint64_t D(double v) { return std::bit_cast<uint64_t>(v); }
uint32_t S(float v) { return std::bit_cast<uint32_t>(v); }

struct FpRig : Rig {
  FpRig() { load(snippets_fp::blob); }
  // %d0..%d62 are st.d[0..31]; single %f(2k+1) is the low word of st.d[k].
  void setd(unsigned f, uint64_t v) { cpu.st.d[f / 2] = v; }
  void sets(unsigned f, uint32_t v) {
    uint64_t &d = cpu.st.d[f / 2];
    d = (f & 1) ? (d & ~0xffffffffull) | v : (d & 0xffffffffull) | (uint64_t{v} << 32);
  }
  uint64_t getd(unsigned f) const { return cpu.st.d[f / 2]; }
  uint32_t gets(unsigned f) const {
    uint64_t d = cpu.st.d[f / 2];
    return (f & 1) ? static_cast<uint32_t>(d) : static_cast<uint32_t>(d >> 32);
  }
};

constexpr unsigned NV = 16, OF = 8, UF = 4, DZ = 2, NX = 1;

struct FpCase {
  const char *sym;
  uint64_t a, b;  // doubles %d0, %d2 or singles %f1, %f3 (low 32 bits)
  bool single_in;
  uint64_t result;  // %d4, or %f5 when single_out
  bool single_out;
  unsigned cexc;
};

const FpCase kCases[] = {
    {"faddd", D(1.5), D(2.25), false, D(3.75), false, 0},
    {"fsubd", D(1.0), D(3.0), false, D(-2.0), false, 0},
    {"fmuld", D(1e308), D(10.0), false, D(INFINITY), false, OF | NX},
    {"fdivd", D(1.0), D(3.0), false, D(1.0 / 3.0), false, NX},
    {"fdivd", D(1.0), D(0.0), false, D(INFINITY), false, DZ},
    {"fdivd", D(0.0), D(0.0), false, 0x7fffffffffffffff, false, NV},
    {"fsqrtd", 0, D(2.0), false, D(std::sqrt(2.0)), false, NX},
    {"fsqrtd", 0, D(-1.0), false, 0x7fffffffffffffff, false, NV},
    {"fmuld", D(1e-300), D(1e-300), false, D(0.0), false, UF | NX},
    {"faddd", 0x7ff4000000000000, D(1.0), false, 0x7ffc000000000000, false, NV},
    {"faddd", D(1.0), 0x7ff8000000000123, false, 0x7ff8000000000123, false, 0},
    {"fadds", S(1.5f), S(2.5f), true, S(4.0f), true, 0},
    {"fsubs", S(1.0f), S(0.5f), true, S(0.5f), true, 0},
    {"fmuls", S(3.0f), S(-2.0f), true, S(-6.0f), true, 0},
    {"fdivs", S(1.0f), S(3.0f), true, S(1.0f / 3.0f), true, NX},
    {"fsqrts", 0, S(9.0f), true, S(3.0f), true, 0},
    {"fsmuld", S(3.0f), S(0.5f), true, D(1.5), false, 0},
    {"fitod", 0, static_cast<uint32_t>(-7), true, D(-7.0), false, 0},
    {"fitos", 0, 16777217, true, S(16777216.0f), true, NX},
    {"fxtod", 0, static_cast<uint64_t>(-3), false, D(-3.0), false, 0},
    {"fxtos", 0, 0x7fffffffffffffff, false, S(9.2233720368547758e18f), true, NX},
    {"fdtoi", 0, D(-2.75), false, static_cast<uint32_t>(-2), true, NX},
    {"fdtoi", 0, D(3e9), false, 0x7fffffff, true, NV},
    {"fdtoi", 0, D(-3e9), false, 0x80000000, true, NV},
    {"fdtoi", 0, 0x7ff8000000000000, false, 0x7fffffff, true, NV},
    {"fstoi", 0, S(7.9f), true, 7, true, NX},
    {"fdtox", 0, D(-1e10), false, static_cast<uint64_t>(-10000000000ll), false, 0},
    {"fdtox", 0, D(1e19), false, 0x7fffffffffffffff, false, NV},
    {"fstox", 0, S(-2.0f), true, static_cast<uint64_t>(-2), false, 0},
    {"fstod", 0, S(0.1f), true, D(static_cast<double>(0.1f)), false, 0},
    {"fdtos", 0, D(0.1), false, S(0.1f), true, NX},
    {"fdtos", 0, D(1e300), false, S(INFINITY), true, OF | NX},
    {"fmovd", 0, D(-5.5), false, D(-5.5), false, 0},
    {"fnegd", 0, D(5.5), false, D(-5.5), false, 0},
    {"fabsd", 0, D(-5.5), false, D(5.5), false, 0},
    {"fnegs", 0, S(1.0f), true, S(-1.0f), true, 0},
    {"fabss", 0, S(-1.0f), true, S(1.0f), true, 0},
};

TEST(CpuFp, ArithmeticConversionsAndFlags) {
  for (const FpCase &c : kCases) {
    SCOPED_TRACE(std::string(c.sym) + " a=" + std::to_string(c.a) + " b=" + std::to_string(c.b));
    FpRig rig;
    rig.start(c.sym);
    if (c.single_in) {
      rig.sets(1, static_cast<uint32_t>(c.a));
      rig.sets(3, static_cast<uint32_t>(c.b));
    } else {
      rig.setd(0, c.a);
      rig.setd(2, c.b);
    }
    EXPECT_EQ(rig.run(), StopReason::Halted);
    EXPECT_EQ(rig.cpu.st.tl, 0) << "trap " << std::hex << rig.cpu.st.trap[1].tt;
    if (c.single_out) {
      EXPECT_EQ(rig.gets(5), static_cast<uint32_t>(c.result)) << std::hex << rig.gets(5);
    } else {
      EXPECT_EQ(rig.getd(4), c.result) << std::hex << rig.getd(4);
    }
    EXPECT_EQ(rig.cpu.st.fsr & 0x1f, c.cexc) << "cexc";
    EXPECT_EQ((rig.cpu.st.fsr >> 5) & 0x1f, c.cexc) << "aexc";
  }
}

TEST(CpuFp, RoundingModeFromFsr) {
  FpRig rig;
  rig.start("fdivd");
  rig.setd(0, D(1.0));
  rig.setd(2, D(3.0));
  rig.cpu.st.fsr = uint64_t{1} << 30;  // toward zero
  EXPECT_EQ(rig.run(), StopReason::Halted);
  EXPECT_EQ(rig.getd(4), D(1.0 / 3.0) - 0) << "1/3 rounds down either way";
  rig.start("fdivd");
  rig.setd(0, D(2.0));
  rig.setd(2, D(3.0));
  rig.cpu.st.fsr = uint64_t{2} << 30;  // toward +inf
  EXPECT_EQ(rig.run(), StopReason::Halted);
  EXPECT_EQ(rig.getd(4), D(2.0 / 3.0) + 1);
}

TEST(CpuFp, CompareAndBranch) {
  struct Case {
    double a, b;
    uint64_t o2, o3;
    bool moved;
  } cases[] = {{1.0, 2.0, 6, 1, false}, {2.0, 2.0, 5, 0, false}, {3.0, 2.0, 7, 0, true}, {NAN, 2.0, 3, 0, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.a);
    FpRig rig;
    rig.start("fbranch");
    rig.setd(0, D(c.a));
    rig.setd(2, D(c.b));
    rig.setd(4, 0);
    EXPECT_EQ(rig.run(), StopReason::Halted);
    EXPECT_EQ(rig.r(O2), c.o2);
    EXPECT_EQ(rig.r(O3), c.o3);
    EXPECT_EQ(rig.getd(4), c.moved ? D(c.a) : 0);
  }
  FpRig rig;
  rig.start("fcmpd_fcc2");
  rig.setd(0, D(1.0));
  rig.setd(2, D(0.0));
  EXPECT_EQ(rig.run(), StopReason::Halted);
  EXPECT_EQ((rig.cpu.st.fsr >> 34) & 3, 2u) << "fcc2 = greater";
  EXPECT_EQ((rig.cpu.st.fsr >> 10) & 3, 0u);
  // FCMPE signals invalid on a quiet NaN.
  rig.start("fcmpes");
  rig.sets(1, 0x7fc00000);
  rig.sets(3, S(1.0f));
  EXPECT_EQ(rig.run(), StopReason::Halted);
  EXPECT_EQ((rig.cpu.st.fsr >> 10) & 3, 3u);
  EXPECT_EQ(rig.cpu.st.fsr & 0x1f, NV);
}

TEST(CpuFp, FsrLoadStoreAndUpperRegisters) {
  FpRig rig;
  uint64_t ra = rig.data_ra(Rig::kDataVa);
  rig.ram.write<uint64_t>(ra, 0x0000000f40000000ull | (3u << 10) | 0x1f);
  rig.start("ldxfsr");
  rig.set(O0, Rig::kDataVa);
  EXPECT_EQ(rig.run(), StopReason::Halted);
  EXPECT_EQ(rig.cpu.st.fsr, 0x0000000f40000000ull | (3u << 10) | 0x1f);
  rig.start("stxfsr");
  rig.set(O0, Rig::kDataVa + 8);
  EXPECT_EQ(rig.run(), StopReason::Halted);
  uint64_t v = 0;
  rig.ram.read(ra + 8, v);
  EXPECT_EQ(v, rig.cpu.st.fsr);
  rig.start("ldf_upper");
  rig.set(O0, Rig::kDataVa);
  rig.cpu.st.fprs = 4;
  EXPECT_EQ(rig.run(), StopReason::Halted);
  EXPECT_EQ(rig.getd(32), rig.cpu.st.d[16]);
  EXPECT_EQ(rig.cpu.st.d[16], 0x0000000f40000000ull | (3u << 10) | 0x1f);
  EXPECT_EQ(rig.cpu.st.fprs & 2, 2u) << "FPRS.DU";
  rig.start("stdf");
  rig.setd(2, D(2.5));
  EXPECT_EQ(rig.run(), StopReason::Halted);
  rig.ram.read(ra, v);
  EXPECT_EQ(v, D(2.5));
}

TEST(CpuFp, DisabledAndUnimplemented) {
  struct Case {
    const char *sym;
    uint64_t pstate;
    uint8_t fprs;
    unsigned tt;
    unsigned ftt;
  } cases[] = {
      {"faddd", PSTATE_PRIV, 4, TT_FP_DISABLED, 0},
      {"faddd", PSTATE_PRIV | PSTATE_PEF, 0, TT_FP_DISABLED, 0},
      {"lddf", PSTATE_PRIV, 4, TT_FP_DISABLED, 0},
      {"fbranch", PSTATE_PRIV, 0, TT_FP_DISABLED, 0},
      {"faddq", PSTATE_PRIV | PSTATE_PEF, 4, TT_FP_EXCEPTION_OTHER, 3},
      {"fzero", PSTATE_PRIV | PSTATE_PEF, 4, TT_ILLEGAL_INSTRUCTION, 0},
      {"fzero", PSTATE_PRIV, 4, TT_FP_DISABLED, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sym);
    FpRig rig;
    rig.start(c.sym);
    rig.set(O0, Rig::kDataVa);
    rig.cpu.write_pstate(c.pstate);
    rig.cpu.st.fprs = c.fprs;
    EXPECT_EQ(rig.run(), StopReason::Halted);
    EXPECT_EQ(rig.cpu.st.tl, 1);
    EXPECT_EQ(rig.cpu.st.trap[1].tt, c.tt) << std::hex << rig.cpu.st.trap[1].tt;
    if (c.ftt) {
      EXPECT_EQ((rig.cpu.st.fsr >> 14) & 7, c.ftt);
    }
  }
}

TEST(CpuFp, EnabledIeeeExceptionTraps) {
  FpRig rig;
  rig.start("fdivd");
  rig.setd(0, D(1.0));
  rig.setd(2, D(0.0));
  rig.setd(4, D(9.0));
  rig.cpu.st.fsr = uint64_t{DZ} << 23;  // DZM
  EXPECT_EQ(rig.run(), StopReason::Halted);
  EXPECT_EQ(rig.cpu.st.trap[1].tt, TT_FP_EXCEPTION_IEEE_754);
  EXPECT_EQ((rig.cpu.st.fsr >> 14) & 7, 1u);
  EXPECT_EQ(rig.cpu.st.fsr & 0x1f, DZ);
  EXPECT_EQ((rig.cpu.st.fsr >> 5) & 0x1f, 0u) << "aexc unchanged by a trapping op";
  EXPECT_EQ(rig.getd(4), D(9.0)) << "destination unchanged";
}

}  // namespace

namespace {

TEST(CpuFp, BlockLoadAndStoreMove64Bytes) {
  FpRig rig;
  uint64_t src = Rig::kDataVa, dst = Rig::kDataVa + 0x100;
  for (unsigned i = 0; i < 8; ++i) rig.ram.write<uint64_t>(rig.data_ra(src) + 8 * i, 0x1111111111111111ull * (i + 1));
  rig.start("block_copy");
  rig.set(O0, src);
  rig.set(O1, dst);
  EXPECT_EQ(rig.run(), StopReason::Halted);
  EXPECT_EQ(rig.cpu.st.tl, 0) << std::hex << rig.cpu.st.trap[1].tt;
  for (unsigned i = 0; i < 8; ++i) {
    uint64_t v = 0;
    rig.ram.read(rig.data_ra(dst) + 8 * i, v);
    EXPECT_EQ(v, 0x1111111111111111ull * (i + 1));
    EXPECT_EQ(rig.getd(2 * i), v);
  }
  rig.start("block_misaligned");
  rig.cpu.st.asi = 0xf0;
  EXPECT_EQ(rig.run(), StopReason::Halted);
  EXPECT_EQ(rig.cpu.st.trap[1].tt, TT_MEM_ADDRESS_NOT_ALIGNED);
}

}  // namespace

namespace {

TEST(CpuFp, PredictedFpBranchOnFcc3) {
  for (auto [a, expect] : {std::pair{3.0, 1u}, std::pair{1.0, 2u}}) {
    FpRig rig;
    rig.start("fbp_fcc3");
    rig.setd(0, D(a));
    rig.setd(2, D(2.0));
    EXPECT_EQ(rig.run(), StopReason::Halted);
    EXPECT_EQ(rig.r(O2), expect);
    EXPECT_EQ(rig.r(O3), rig.at("fbp_fcc3") + 20) << "rd %pc";
  }
}

}  // namespace
