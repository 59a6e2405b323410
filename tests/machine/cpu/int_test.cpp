// Integer instruction semantics: arithmetic and logic with icc and xcc, shifts, multiply and
// divide, conditional moves, branches with annulment, CALL/JMPL.
#include "snippet.h"
#include "snippets_int.h"

namespace {

using namespace sun4v;

struct IntCase {
  const char *sym;
  uint64_t o0, o1, y;
  uint64_t o2;
  int ccr;  // -1: not checked
  int64_t y_out = -1;
};

const IntCase kCases[] = {
    {"add", 5, 7, 0, 12, -1},
    {"addcc", 0x7fffffff, 1, 0, 0x80000000, 0x0a},
    {"addcc", ~0ull, 1, 0, 0, 0x55},
    {"addcc_imm", 0, 0, 0, ~0ull, 0x88},
    {"subcc", 1, 2, 0, ~0ull, 0x99},
    {"subcc", 0x80000000, 1, 0, 0x7fffffff, 0x02},
    {"subcc", 0x8000000000000000, 1, 0, 0x7fffffffffffffff, 0x29},
    {"andcc", 0xf0f0, 0x0ff0, 0, 0x00f0, 0x00},
    {"andncc", 0xff, 0xff, 0, 0, 0x44},
    {"orcc", 0x8000000000000000, 0, 0, 0x8000000000000000, 0x84},
    {"orn", 0, 0, 0, ~0ull, -1},
    {"xorcc", 0xffffffff, 0xffffffff, 0, 0, 0x44},
    {"xnor", 0, 0, 0, ~0ull, -1},
    {"sll", 1, 31, 0, 0x80000000, -1},
    {"sll", 1, 33, 0, 2, -1},
    {"srl", 0xffffffff80000000, 4, 0, 0x08000000, -1},
    {"srl", 0xffffffff80000000, 36, 0, 0x08000000, -1},
    {"sra", 0x80000000, 4, 0, 0xfffffffff8000000, -1},
    {"sra", 0xffffffff7fffffff, 0, 0, 0x7fffffff, -1},
    {"sllx", 1, 63, 0, 0x8000000000000000, -1},
    {"srlx", 0x8000000000000000, 63, 0, 1, -1},
    {"srax", 0x8000000000000000, 63, 0, ~0ull, -1},
    {"srl_imm", 0x12345678, 0, 0, 0x01234567, -1},
    {"sllx_imm", 3, 0, 0, 0x8000000000000000, -1},
    {"umul", 0xffffffff, 2, 0, 0x1fffffffe, -1, 1},
    {"smulcc", 0xffffffff, 2, 0, 0xfffffffffffffffe, 0x88, 0xffffffff},
    {"udiv", 0, 2, 1, 0x80000000, -1},
    {"udivcc", 0, 1, 2, 0xffffffff, 0x0a},
    {"sdiv", 0xfffffff6, 3, 0xffffffff, 0xfffffffffffffffd, -1},
    {"sdivcc", 0x80000000, 1, 0, 0x7fffffff, 0x02},
    {"mulx", 0x100000000, 0x100000000, 0, 0, -1},
    {"mulx", 0xffffffffffffffff, 3, 0, 0xfffffffffffffffd, -1},
    {"udivx", 100, 7, 0, 14, -1},
    {"sdivx", 0x8000000000000000, ~0ull, 0, 0x8000000000000000, -1},
    {"sdivx", static_cast<uint64_t>(-7), 2, 0, static_cast<uint64_t>(-3), -1},
    {"popc", 0xf0f0, 0, 0, 8, -1},
    {"taddcc", 4, 8, 0, 12, 0x00},
    {"taddcc", 1, 4, 0, 5, 0x02},
    {"tsubcc", 8, 4, 0, 4, 0x00},
    {"sethi", 0, 0, 0, 0xfffffc00, -1},
    {"mov_g0", 5, 0x1234, 0, 0x1234, -1},
    {"add_g0", 0x77, 5, 0, 0x77, -1},
    {"xor_from_g0", 9, 0xff, 0, 0xff, -1},
    {"sub_from_g0", 9, 1, 0, ~0ull, -1},
    {"subcc_g0", 0, 9, 0, 0, 0x44},
    {"subcc_g0", 0x80000000, 9, 0, 0x80000000, 0x08},
    {"addc", 1, 2, 0, 4, 0x99},
    {"subccc", 5, 2, 0, 2, 0x00},
    {"movl_icc", ~0ull, 1, 0, 1, -1},
    {"movl_icc", 1, ~0ull, 0, 0, -1},
    {"movgu_xcc", 2, 1, 0, 1, -1},
    {"movgu_xcc", 1, 2, 0, 0, -1},
    {"movrlz", static_cast<uint64_t>(-5), 0, 0, 7, -1},
    {"movrlz", 5, 0, 0, 0, -1},
    {"mulscc", 7, 9, 0, 63, -1},
    {"mulscc", 1000, 1000, 0, 1000000, -1},
    {"branches", 1, 2, 0, 99, -1},
    {"branches", 2, 1, 0, 82, -1},
    {"branches", 0, 0, 0, 18, -1},
    {"callret", 0, 0, 0, 115, -1},
};

TEST(CpuInt, Semantics) {
  for (const IntCase &c : kCases) {
    SCOPED_TRACE(std::string(c.sym) + " o0=" + std::to_string(c.o0) + " o1=" + std::to_string(c.o1));
    Rig rig;
    rig.load(snippets_int::blob);
    rig.start(c.sym);
    rig.set(O0, c.o0);
    rig.set(O1, c.o1);
    rig.cpu.st.y = c.y;
    EXPECT_EQ(rig.run(), StopReason::Halted);
    EXPECT_EQ(rig.cpu.st.tl, 0) << "unexpected trap " << std::hex << rig.cpu.st.trap[1].tt;
    EXPECT_EQ(rig.r(O2), c.o2) << std::hex << rig.r(O2);
    if (c.ccr >= 0) {
      EXPECT_EQ(rig.r(O3), static_cast<uint64_t>(c.ccr)) << std::hex << rig.r(O3);
    }
    if (c.y_out >= 0) {
      EXPECT_EQ(rig.cpu.st.y, static_cast<uint64_t>(c.y_out));
    }
  }
}

// Traps raised by integer instructions: the vector, TT and TPC of the faulting instruction.
struct TrapCase {
  const char *sym;
  uint64_t o0, o1;
  unsigned tt;
};
const TrapCase kTraps[] = {
    {"udiv", 1, 0, TT_DIVISION_BY_ZERO},          {"sdivx", 1, 0, TT_DIVISION_BY_ZERO},
    {"udivx", 1, 0, TT_DIVISION_BY_ZERO},         {"taddcctv", 1, 4, TT_TAG_OVERFLOW},
    {"taddcctv", 0x7ffffffc, 4, TT_TAG_OVERFLOW}, {"jmpl_misaligned", 0x400000, 0, TT_MEM_ADDRESS_NOT_ALIGNED},
};

TEST(CpuInt, Traps) {
  for (const TrapCase &c : kTraps) {
    SCOPED_TRACE(c.sym);
    Rig rig;
    rig.load(snippets_int::blob);
    rig.start(c.sym);
    rig.set(O0, c.o0);
    rig.set(O1, c.o1);
    rig.set(O2, 0x1234);
    EXPECT_EQ(rig.run(), StopReason::Halted);
    EXPECT_EQ(rig.cpu.st.tl, 1);
    EXPECT_EQ(rig.cpu.st.trap[1].tt, c.tt);
    EXPECT_EQ(rig.cpu.st.trap[1].tpc, rig.at(c.sym));
    EXPECT_EQ(rig.cpu.pc(), Rig::vector(c.tt));
    EXPECT_EQ(rig.r(O2), 0x1234u) << "destination written by a trapping instruction";
  }
}

}  // namespace
