// Every hypervisor call with good and bad arguments.
#include <gtest/gtest.h>

#include <random>

#include <arch/asi.h>

#include "console/console.h"
#include "cpu/cpu.h"
#include "hv/hv_api.h"
#include "hv/hypervisor.h"
#include "mem/ram.h"
#include "mmu/mmu.h"

namespace sun4v {
namespace {

using namespace hv;

constexpr uint64_t kBase = 0x10000000;
constexpr uint64_t kSize = 64u << 20;
constexpr uint64_t kEnd = kBase + kSize;

class HvTest : public ::testing::Test {
 protected:
  HvTest()
      : ram(kBase, kSize), mmu(ram), cpu(ram, mmu, 0), hv(ram, console, {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                                                         12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                                                         23, 24, 25, 26, 27, 28, 29, 30, 31, 32}) {
    cpu.reset(0x400000);
    cpu.set_hypervisor(&hv);
  }

  // One call: arguments in %o0-%o4, the function in %o5; returns the status in %o0.
  uint64_t call(unsigned trap, uint64_t fn, std::initializer_list<uint64_t> args = {}) {
    unsigned r = 8;
    for (uint64_t a : args) cpu.set_reg(r++, a);
    for (; r < 13; r++) cpu.set_reg(r, 0);
    cpu.set_reg(13, fn);
    hv.hypercall(cpu, trap);
    return cpu.reg(8);
  }
  uint64_t fast(uint64_t fn, std::initializer_list<uint64_t> args = {}) { return call(FAST_TRAP, fn, args); }
  uint64_t core(uint64_t fn, std::initializer_list<uint64_t> args = {}) { return call(CORE_TRAP, fn, args); }
  uint64_t o(unsigned n) { return cpu.reg(8 + n); }
  void negotiate() { ASSERT_EQ(core(API_SET_VERSION, {API_GROUP_CORE, 1, 0}), HV_EOK); }

  static uint64_t tte(uint64_t ra, unsigned sz, uint64_t extra = TTE_CP | TTE_CV | TTE_P | TTE_X | TTE_W) {
    return TTE_V | (ra & TTE_RA_MASK) | extra | sz;
  }

  Ram ram;
  Mmu mmu;
  Cpu cpu;
  Console console;
  Hypervisor hv;
};

// ---- API version negotiation and the gate ----

TEST_F(HvTest, CallsAnswerBadTrapUntilTheCoreGroupIsNegotiated) {
  EXPECT_EQ(fast(CPU_MYID), HV_EBADTRAP);
  EXPECT_EQ(call(MMU_MAP_ADDR, 0, {0x400000, 0, tte(kBase, 0), 3}), HV_EBADTRAP);
  EXPECT_EQ(fast(CONS_PUTCHAR, {'x'}), HV_EBADTRAP);
  EXPECT_EQ(console.output(), "");
  // The core trap is never gated.
  EXPECT_EQ(core(API_GET_VERSION, {API_GROUP_CORE}), HV_EOK);
  EXPECT_EQ(o(1), 0u);
  EXPECT_EQ(core(API_PUTCHAR, {'y'}), HV_EOK);
  EXPECT_EQ(console.output(), "y");

  negotiate();
  EXPECT_EQ(fast(CPU_MYID), HV_EOK);
  EXPECT_EQ(o(1), 0u);
  // Major 0 takes the group back to unset, and the gate closes again.
  EXPECT_EQ(core(API_SET_VERSION, {API_GROUP_CORE, 0, 0}), HV_EOK);
  EXPECT_EQ(fast(CPU_MYID), HV_EBADTRAP);
}

TEST_F(HvTest, ApiSetVersion) {
  struct Case {
    uint64_t group, major, minor, status, actual_minor;
  } cases[] = {
      {API_GROUP_CORE, 1, 0, HV_EOK, 0},
      {API_GROUP_CORE, 1, 1, HV_EOK, 0},
      {API_GROUP_CORE, 2, 0, HV_ENOTSUPPORTED, 0},
      {API_GROUP_SUN4V, 1, 0, HV_EOK, 0},
      {API_GROUP_SUN4V, 3, 0, HV_ENOTSUPPORTED, 0},
      {0x002, 1, 0, HV_EINVAL, 0},
      {0x100, 1, 0, HV_EINVAL, 0},
      {~uint64_t{0}, 1, 0, HV_EINVAL, 0},
      {0x999, 0, 0, HV_EINVAL, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "group " << c.group << " major " << c.major << " minor " << c.minor);
    EXPECT_EQ(core(API_SET_VERSION, {c.group, c.major, c.minor}), c.status);
    EXPECT_EQ(o(1), c.actual_minor);
  }
}

TEST_F(HvTest, ApiGetVersion) {
  EXPECT_EQ(core(API_GET_VERSION, {API_GROUP_SUN4V}), HV_EOK);
  EXPECT_EQ(o(1), 0u);
  EXPECT_EQ(o(2), 0u);
  EXPECT_EQ(core(API_SET_VERSION, {API_GROUP_SUN4V, 1, 0}), HV_EOK);
  EXPECT_EQ(core(API_GET_VERSION, {API_GROUP_SUN4V}), HV_EOK);
  EXPECT_EQ(o(1), 1u);
  EXPECT_EQ(o(2), 0u);
  EXPECT_EQ(core(API_GET_VERSION, {0x123}), HV_EINVAL);
}

TEST_F(HvTest, UnknownNumbersAnswerBadTrapAndTouchNothingElse) {
  negotiate();
  struct Case {
    unsigned trap;
    uint64_t fn;
  } cases[] = {{FAST_TRAP, 0x02},
               {FAST_TRAP, 0x13},
               {FAST_TRAP, 0x62},
               {FAST_TRAP, 0x999},
               {FAST_TRAP, ~uint64_t{0}},
               {FAST_TRAP, 0x100000000 | CPU_MYID},
               {CORE_TRAP, 0x04},
               {CORE_TRAP, 0x80},
               {0x81, 0},
               {0x85, 0},
               {0xfe, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "trap " << c.trap << " fn " << c.fn);
    EXPECT_EQ(call(c.trap, c.fn, {11, 22, 33, 44, 55}), HV_EBADTRAP);
    EXPECT_EQ(o(1), 22u);
    EXPECT_EQ(o(2), 33u);
    EXPECT_EQ(o(3), 44u);
    EXPECT_EQ(o(4), 55u);
    EXPECT_EQ(o(5), c.fn);
  }
}

// ---- Machine ----

TEST_F(HvTest, MachDesc) {
  negotiate();
  const uint64_t size = hv.machine_description().size();
  const uint64_t buf = kBase + 0x10000;
  struct Case {
    uint64_t ra, len, status;
  } cases[] = {
      {buf, 0, HV_EINVAL},         // the size query
      {buf, size - 1, HV_EINVAL},  // too small
      {0, size - 1, HV_EINVAL},    // too small wins over a bad address
      {buf + 8, size, HV_EBADALIGN},
      {kBase - 0x1000, size, HV_ENORADDR},
      {kEnd - 16, size, HV_ENORADDR},  // runs off the end of RAM
      {~uint64_t{0} & ~uint64_t{15}, size, HV_ENORADDR},
      {buf, size, HV_EOK},
      {buf, 1u << 20, HV_EOK},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "ra " << c.ra << " len " << c.len);
    EXPECT_EQ(fast(MACH_DESC, {c.ra, c.len}), c.status);
    EXPECT_EQ(o(1), size);
  }
  std::vector<uint8_t> copy(size);
  ASSERT_TRUE(ram.read_bytes(buf, copy.data(), size));
  EXPECT_EQ(copy, hv.machine_description());
}

TEST_F(HvTest, MachExitAndItsCoreAlias) {
  negotiate();
  EXPECT_EQ(fast(MACH_EXIT, {7}), HV_EOK);
  EXPECT_EQ(cpu.exit_code(), 7u);
  EXPECT_EQ(core(API_EXIT, {9}), HV_EOK);
  EXPECT_EQ(cpu.exit_code(), 9u);
}

TEST_F(HvTest, CpuIdentityAndState) {
  negotiate();
  cpu.set_reg(10, 0x5555);
  EXPECT_EQ(fast(CPU_MYID), HV_EOK);
  EXPECT_EQ(o(1), 0u);
  EXPECT_EQ(fast(CPU_STATE, {0}), HV_EOK);
  EXPECT_EQ(o(1), 2u);
  EXPECT_EQ(fast(CPU_STATE, {1}), HV_ENOCPU);
}

TEST_F(HvTest, CpuYieldAndRealTrapBase) {
  negotiate();
  EXPECT_EQ(fast(CPU_YIELD), HV_EOK);
  EXPECT_EQ(fast(CPU_GET_RTBA), HV_EOK);
  EXPECT_EQ(o(1), 0u);
  EXPECT_EQ(fast(CPU_SET_RTBA, {kBase + 0x80}), HV_EBADALIGN);
  EXPECT_EQ(fast(CPU_SET_RTBA, {0x100}), HV_ENORADDR);
  EXPECT_EQ(fast(CPU_SET_RTBA, {kEnd - 0x100}), HV_EOK);
  EXPECT_EQ(o(1), 0u);
  EXPECT_EQ(fast(CPU_SET_RTBA, {kBase}), HV_EOK);
  EXPECT_EQ(o(1), kEnd - 0x100);
  EXPECT_EQ(fast(CPU_GET_RTBA), HV_EOK);
  EXPECT_EQ(o(1), kBase);
  EXPECT_EQ(cpu.st.tba, 0u);  // %tba itself is the guest's business
}

TEST_F(HvTest, CpuQconf) {
  negotiate();
  const uint64_t q = kBase + 0x20000;  // aligned for up to 2048 entries
  struct Case {
    uint64_t queue, base, entries, status;
  } cases[] = {
      {QUEUE_CPU_MONDO, q, 8, HV_EOK},
      {QUEUE_DEV_MONDO, q, 2, HV_EOK},
      {QUEUE_NONRESUMABLE, q, 2048, HV_EOK},
      {0x3b, q, 8, HV_EINVAL},
      {0x40, q, 8, HV_EINVAL},
      {QUEUE_CPU_MONDO, q, 1, HV_EINVAL},
      {QUEUE_CPU_MONDO, q, 6, HV_EINVAL},
      {QUEUE_CPU_MONDO, q, 8192, HV_EINVAL},
      {QUEUE_CPU_MONDO, q + 64, 8, HV_EBADALIGN},
      {QUEUE_CPU_MONDO, 0x1000, 8, HV_ENORADDR},
      {QUEUE_CPU_MONDO, kEnd, 8, HV_ENORADDR},
      {QUEUE_RESUMABLE, kEnd - 512, 8, HV_EOK},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "queue " << c.queue << " base " << c.base << " entries "
                                    << c.entries);
    EXPECT_EQ(fast(CPU_QCONF, {c.queue, c.base, c.entries}), c.status);
  }
  EXPECT_EQ(fast(CPU_QINFO, {QUEUE_CPU_MONDO}), HV_EOK);
  EXPECT_EQ(o(1), q);
  EXPECT_EQ(o(2), 8u);
  EXPECT_EQ(fast(CPU_QCONF, {QUEUE_CPU_MONDO, 0, 0}), HV_EOK);  // 0 entries unconfigures
  EXPECT_EQ(fast(CPU_QINFO, {QUEUE_CPU_MONDO}), HV_EOK);
  EXPECT_EQ(o(2), 0u);
  EXPECT_EQ(fast(CPU_QINFO, {0x3a}), HV_EINVAL);
}

// Configuring a queue empties it: the head and tail registers read 0 afterwards, also when the
// guest had moved the head and the queue held entries.
TEST_F(HvTest, CpuQconfResetsHeadAndTail) {
  negotiate();
  const uint64_t q = kBase + 0x20000;
  for (uint64_t id : {QUEUE_CPU_MONDO, QUEUE_DEV_MONDO, QUEUE_RESUMABLE, QUEUE_NONRESUMABLE}) {
    SCOPED_TRACE(testing::Message() << std::hex << "queue " << id);
    const uint64_t head_va = id << 4, tail_va = head_va + 8;
    for (uint64_t entries : {uint64_t{8}, uint64_t{0}}) {
      ASSERT_TRUE(cpu.store_asi(ASI_QUEUE, head_va, 8, 0x40));  // the guest consumed one entry
      cpu.st.queue[(tail_va - 0x3c0) >> 3] = 0x80;              // and one more is waiting
      EXPECT_EQ(fast(CPU_QCONF, {id, q, entries}), HV_EOK);
      uint64_t head = 1, tail = 1;
      ASSERT_TRUE(cpu.load_asi(ASI_QUEUE, head_va, 8, head));
      ASSERT_TRUE(cpu.load_asi(ASI_QUEUE, tail_va, 8, tail));
      EXPECT_EQ(head, 0u);
      EXPECT_EQ(tail, 0u);
    }
  }
  // A refused configuration leaves the registers alone.
  ASSERT_TRUE(cpu.store_asi(ASI_QUEUE, 0x3c0, 8, 0x40));
  EXPECT_EQ(fast(CPU_QCONF, {QUEUE_CPU_MONDO, q + 64, 8}), HV_EBADALIGN);
  uint64_t head = 0;
  ASSERT_TRUE(cpu.load_asi(ASI_QUEUE, 0x3c0, 8, head));
  EXPECT_EQ(head, 0x40u);
}

// ---- MMU ----

// A good description: 8K pages, one way, 512 entries, context index 0.
struct Descriptor : tsb_descr_t {
  Descriptor() : tsb_descr_t{TTE_SZ_8K, 1, 512, 0, 1u << TTE_SZ_8K, kBase + 0x100000, 0} {}
};

void put_descriptor(Ram &ram, uint64_t ra, const Descriptor &d) { write_tsb_descr(ram, ra, d); }

TEST_F(HvTest, TsbDescriptors) {
  negotiate();
  const uint64_t arr = kBase + 0x8000;
  struct Case {
    const char *what;
    void (*change)(Descriptor &);
    uint64_t status;
  } cases[] = {
      {"good", [](Descriptor &) {}, HV_EOK},
      {"context-match", [](Descriptor &d) { d.context = 0xffffffff; }, HV_EOK},
      {"8K and 4M", [](Descriptor &d) { d.pgsize_mask = 0x9; }, HV_EOK},
      {"index size unsupported", [](Descriptor &d) { d.page_size = 2, d.pgsize_mask = 4; }, HV_EBADPGSZ},
      {"index size out of range", [](Descriptor &d) { d.page_size = 9; }, HV_EBADPGSZ},
      {"index size not in mask", [](Descriptor &d) { d.pgsize_mask = 2; }, HV_EINVAL},
      {"smaller size than index", [](Descriptor &d) { d.page_size = 1, d.pgsize_mask = 3; }, HV_EINVAL},
      {"mask reserved bits", [](Descriptor &d) { d.pgsize_mask = 0x101; }, HV_EINVAL},
      {"unsupported size in mask", [](Descriptor &d) { d.pgsize_mask = 0x5; }, HV_EBADPGSZ},
      {"associativity 2", [](Descriptor &d) { d.associativity = 2; }, HV_EBADTSB},
      {"256 entries", [](Descriptor &d) { d.num_ttes = 256; }, HV_EBADTSB},
      {"not a power of 2", [](Descriptor &d) { d.num_ttes = 768; }, HV_EBADTSB},
      {"too many entries", [](Descriptor &d) { d.num_ttes = 512u << 16; }, HV_EBADTSB},
      {"context index 5", [](Descriptor &d) { d.context = 5; }, HV_EINVAL},
      {"reserved word", [](Descriptor &d) { d.reserved = 1; }, HV_EINVAL},
      {"TSB outside RAM", [](Descriptor &d) { d.tsb_base = 0x2000; }, HV_ENORADDR},
      {"TSB past the end", [](Descriptor &d) { d.tsb_base = kEnd - 4096; }, HV_ENORADDR},
      {"TSB misaligned", [](Descriptor &d) { d.tsb_base += 16; }, HV_EBADALIGN},
  };
  for (bool ctx0 : {true, false}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (ctx0 ? " ctx0" : " ctxnon0"));
      Descriptor d;
      c.change(d);
      put_descriptor(ram, arr, d);
      EXPECT_EQ(fast(ctx0 ? MMU_TSB_CTX0 : MMU_TSB_CTXNON0, {1, arr}), c.status);
      EXPECT_EQ(mmu.tsb_count(ctx0), c.status == HV_EOK ? 1u : 0u);  // an error leaves the class empty
    }
  }
  Descriptor good;
  for (int i = 0; i < 5; i++) put_descriptor(ram, arr + 32 * i, good);
  EXPECT_EQ(fast(MMU_TSB_CTXNON0, {4, arr}), HV_EOK);
  EXPECT_EQ(mmu.tsb_count(false), 4u);
  EXPECT_EQ(fast(MMU_TSB_CTXNON0, {5, arr}), HV_EINVAL);
  EXPECT_EQ(fast(MMU_TSB_CTXNON0, {1, arr + 4}), HV_EBADALIGN);
  EXPECT_EQ(fast(MMU_TSB_CTXNON0, {2, kEnd - 32}), HV_ENORADDR);
  EXPECT_EQ(fast(MMU_TSB_CTXNON0, {1, 0}), HV_ENORADDR);
  EXPECT_EQ(fast(MMU_TSB_CTXNON0, {1, arr}), HV_EOK);
  EXPECT_EQ(fast(MMU_TSB_CTXNON0, {0, 0}), HV_EOK);  // 0 clears
  EXPECT_EQ(mmu.tsb_count(false), 0u);
}

TEST_F(HvTest, TsbInfo) {
  negotiate();
  const uint64_t arr = kBase + 0x8000, out = kBase + 0x9000;
  EXPECT_EQ(fast(MMU_TSB_CTXNON0_INFO, {0, 0}), HV_EOK);  // none configured
  EXPECT_EQ(o(1), 0u);
  Descriptor a, b;
  b.page_size = 3, b.pgsize_mask = 8, b.num_ttes = 1024, b.context = 0xffffffff, b.tsb_base = kBase + 0x400000;
  put_descriptor(ram, arr, a);
  put_descriptor(ram, arr + 32, b);
  ASSERT_EQ(fast(MMU_TSB_CTXNON0, {2, arr}), HV_EOK);
  EXPECT_EQ(fast(MMU_TSB_CTXNON0_INFO, {1, out}), HV_EINVAL);
  EXPECT_EQ(o(1), 2u);
  EXPECT_EQ(fast(MMU_TSB_CTXNON0_INFO, {2, out + 4}), HV_EBADALIGN);
  EXPECT_EQ(fast(MMU_TSB_CTXNON0_INFO, {2, kEnd - 32}), HV_ENORADDR);
  EXPECT_EQ(fast(MMU_TSB_CTXNON0_INFO, {4, out}), HV_EOK);
  EXPECT_EQ(o(1), 2u);
  std::vector<uint8_t> in(64), back(64);
  ram.read_bytes(arr, in.data(), 64);
  ram.read_bytes(out, back.data(), 64);
  EXPECT_EQ(in, back);
  EXPECT_EQ(fast(MMU_TSB_CTX0_INFO, {4, out}), HV_EOK);
  EXPECT_EQ(o(1), 0u);
}

bool dtlb_has(const Mmu &m, uint64_t va, uint16_t ctx) {
  for (const TlbEntry &e : m.dtlb())
    if (e.valid && e.ctx == ctx && (va >> e.shift) == (e.va >> e.shift)) return true;
  return false;
}

TEST_F(HvTest, MapAddrAndUnmapAddr) {
  negotiate();
  const uint64_t va = 0x2000000, ra = kBase + 0x200000;
  struct Case {
    const char *what;
    uint64_t va, ctx, tte, flags, status;
  } cases[] = {
      {"good 8K", va, 5, tte(ra, 0), MAP_DTLB, HV_EOK},
      {"good 4M, both TLBs", 0x800000, 0, tte(kBase + 0x400000, 3), MAP_DTLB | MAP_ITLB, HV_EOK},
      {"negative VA", ~uint64_t{0x1fff}, 1, tte(ra, 0), MAP_DTLB, HV_EOK},
      {"VA in the hole", uint64_t{1} << 47, 1, tte(ra, 0), MAP_DTLB, HV_EINVAL},
      {"context too large", va, 8192, tte(ra, 0), MAP_DTLB, HV_EINVAL},
      {"flags 0", va, 1, tte(ra, 0), 0, HV_EINVAL},
      {"flags 4", va, 1, tte(ra, 0), 4, HV_EINVAL},
      {"not valid", va, 1, tte(ra, 0) & ~TTE_V, MAP_DTLB, HV_EINVAL},
      {"512K pages", va, 1, tte(ra, 2), MAP_DTLB, HV_EBADPGSZ},
      {"size code 9", va, 1, tte(ra, 9), MAP_DTLB, HV_EBADPGSZ},
      {"RA below RAM", va, 1, tte(0x4000, 0), MAP_DTLB, HV_ENORADDR},
      {"RA above RAM", va, 1, tte(kEnd, 0), MAP_DTLB, HV_ENORADDR},
      {"256M page larger than RAM", 0x10000000, 1, tte(kBase, 5), MAP_DTLB, HV_ENORADDR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(call(MMU_MAP_ADDR, 0, {c.va, c.ctx, c.tte, c.flags}), c.status);
  }
  EXPECT_TRUE(dtlb_has(mmu, va, 5));
  EXPECT_EQ(call(MMU_UNMAP_ADDR, 0, {va, 5, MAP_DTLB | MAP_ITLB | 4}), HV_EINVAL);
  EXPECT_EQ(call(MMU_UNMAP_ADDR, 0, {va, 8192, MAP_DTLB}), HV_EINVAL);
  EXPECT_EQ(call(MMU_UNMAP_ADDR, 0, {uint64_t{1} << 50, 5, MAP_DTLB}), HV_EINVAL);
  EXPECT_TRUE(dtlb_has(mmu, va, 5));
  EXPECT_EQ(call(MMU_UNMAP_ADDR, 0, {va, 5, MAP_DTLB}), HV_EOK);
  EXPECT_FALSE(dtlb_has(mmu, va, 5));
}

TEST_F(HvTest, Demap) {
  negotiate();
  auto map = [&](uint64_t va, uint64_t ctx) {
    ASSERT_EQ(call(MMU_MAP_ADDR, 0, {va, ctx, tte(kBase + 0x200000, 0), MAP_DTLB}), HV_EOK);
  };
  struct Case {
    uint64_t fn;
    std::initializer_list<uint64_t> args;
    uint64_t status;
  } bad[] = {
      {MMU_DEMAP_PAGE, {1, 0, 0x2000, 1, MAP_DTLB}, HV_ENOTSUPPORTED},
      {MMU_DEMAP_PAGE, {0, 1, 0x2000, 1, MAP_DTLB}, HV_ENOTSUPPORTED},
      {MMU_DEMAP_PAGE, {0, 0, uint64_t{1} << 48, 1, MAP_DTLB}, HV_EINVAL},
      {MMU_DEMAP_PAGE, {0, 0, 0x2000, 8192, MAP_DTLB}, HV_EINVAL},
      {MMU_DEMAP_PAGE, {0, 0, 0x2000, 1, 0}, HV_EINVAL},
      {MMU_DEMAP_CTX, {0, 7, 1, MAP_DTLB}, HV_ENOTSUPPORTED},
      {MMU_DEMAP_CTX, {0, 0, 1 << 13, MAP_DTLB}, HV_EINVAL},
      {MMU_DEMAP_CTX, {0, 0, 1, 8}, HV_EINVAL},
      {MMU_DEMAP_ALL, {3, 0, MAP_DTLB}, HV_ENOTSUPPORTED},
      {MMU_DEMAP_ALL, {0, 0, 0}, HV_EINVAL},
  };
  map(0x2000, 1);
  for (const Case &c : bad) EXPECT_EQ(fast(c.fn, c.args), c.status);
  EXPECT_TRUE(dtlb_has(mmu, 0x2000, 1));  // nothing was demapped by the bad calls

  map(0x4000, 1);
  EXPECT_EQ(fast(MMU_DEMAP_PAGE, {0, 0, 0x2000, 1, MAP_DTLB}), HV_EOK);
  EXPECT_FALSE(dtlb_has(mmu, 0x2000, 1));
  EXPECT_TRUE(dtlb_has(mmu, 0x4000, 1));

  map(0x6000, 2);
  EXPECT_EQ(fast(MMU_DEMAP_CTX, {0, 0, 1, MAP_DTLB | MAP_ITLB}), HV_EOK);
  EXPECT_FALSE(dtlb_has(mmu, 0x4000, 1));
  EXPECT_TRUE(dtlb_has(mmu, 0x6000, 2));

  EXPECT_EQ(fast(MMU_MAP_PERM_ADDR, {0x400000, 0, tte(kBase + 0x400000, 3), MAP_DTLB}), HV_EOK);
  EXPECT_EQ(fast(MMU_DEMAP_ALL, {0, 0, MAP_DTLB}), HV_EOK);
  EXPECT_FALSE(dtlb_has(mmu, 0x6000, 2));
  EXPECT_TRUE(mmu.perm()[0].used);  // permanent mappings stay
}

TEST_F(HvTest, MapPermAddr) {
  negotiate();
  const uint64_t ra4m = kBase + 0x400000;
  struct Case {
    const char *what;
    uint64_t va, ctx, tte, flags, status;
  } cases[] = {
      {"good 4M", 0x400000, 0, tte(ra4m, 3), MAP_DTLB | MAP_ITLB, HV_EOK},
      {"the same again", 0x400000, 0, tte(ra4m, 3), MAP_DTLB | MAP_ITLB, HV_EOK},
      {"same VA, other TTE", 0x400000, 0, tte(ra4m + 0x400000, 3), MAP_DTLB, HV_EINVAL},
      {"non-zero context", 0x2000000, 1, tte(ra4m, 3), MAP_DTLB, HV_EINVAL},
      {"VA not aligned to 4M", 0x2002000, 0, tte(ra4m, 3), MAP_DTLB, HV_EINVAL},
      {"VA in the hole", uint64_t{1} << 47, 0, tte(ra4m, 3), MAP_DTLB, HV_EINVAL},
      {"not valid", 0x2000000, 0, tte(ra4m, 3) & ~TTE_V, MAP_DTLB, HV_EINVAL},
      {"flags 0", 0x2000000, 0, tte(ra4m, 3), 0, HV_EINVAL},
      {"flags 6", 0x2000000, 0, tte(ra4m, 3), 6, HV_EINVAL},
      {"32M pages", 0x2000000, 0, tte(kBase, 4), MAP_DTLB, HV_EBADPGSZ},
      {"RA outside RAM", 0x2000000, 0, tte(0x40000000, 3), MAP_DTLB, HV_ENORADDR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fast(MMU_MAP_PERM_ADDR, {c.va, c.ctx, c.tte, c.flags}), c.status);
  }
  // Eight in all; the ninth is refused.
  for (uint64_t i = 1; i < 8; i++)
    EXPECT_EQ(fast(MMU_MAP_PERM_ADDR, {0x400000 + i * 0x2000000, 0, tte(kBase, 0), MAP_DTLB}), HV_EOK) << i;
  EXPECT_EQ(fast(MMU_MAP_PERM_ADDR, {0x40000000, 0, tte(kBase, 0), MAP_DTLB}), HV_ETOOMANY);

  EXPECT_EQ(fast(MMU_UNMAP_PERM_ADDR, {0x400000, 1, MAP_DTLB}), HV_EINVAL);
  EXPECT_EQ(fast(MMU_UNMAP_PERM_ADDR, {0x400000, 0, 0}), HV_EINVAL);
  EXPECT_EQ(fast(MMU_UNMAP_PERM_ADDR, {uint64_t{3} << 47, 0, MAP_DTLB}), HV_EINVAL);
  EXPECT_EQ(fast(MMU_UNMAP_PERM_ADDR, {0x400000, 0, MAP_DTLB | MAP_ITLB}), HV_EOK);
  EXPECT_EQ(fast(MMU_UNMAP_PERM_ADDR, {0x400000, 0, MAP_DTLB | MAP_ITLB}), HV_ENOMAP);
  EXPECT_EQ(fast(MMU_MAP_PERM_ADDR, {0x40000000, 0, tte(kBase, 0), MAP_DTLB}), HV_EOK);  // a slot is free again
}

TEST_F(HvTest, FaultAreaConf) {
  negotiate();
  const uint64_t a = kBase + 0x3000, b = kBase + 0x5040;
  EXPECT_EQ(fast(MMU_FAULT_AREA_CONF, {a + 32}), HV_EBADALIGN);
  EXPECT_EQ(fast(MMU_FAULT_AREA_CONF, {0x1000}), HV_ENORADDR);
  EXPECT_EQ(fast(MMU_FAULT_AREA_CONF, {kEnd - 64}), HV_ENORADDR);  // 128 bytes do not fit
  EXPECT_EQ(fast(MMU_FAULT_AREA_INFO), HV_EOK);
  EXPECT_EQ(o(1), 0u);
  EXPECT_EQ(fast(MMU_FAULT_AREA_CONF, {a}), HV_EOK);
  EXPECT_EQ(o(1), 0u);  // previous: none
  EXPECT_EQ(fast(MMU_FAULT_AREA_CONF, {b}), HV_EOK);
  EXPECT_EQ(o(1), a);
  EXPECT_EQ(mmu.fault_area(), b);
  EXPECT_EQ(fast(MMU_FAULT_AREA_INFO), HV_EOK);
  EXPECT_EQ(o(1), b);
  // 0 is not a way to remove the area: refused like any address outside RAM, the area stays.
  EXPECT_EQ(fast(MMU_FAULT_AREA_CONF, {0}), HV_ENORADDR);
  EXPECT_EQ(o(1), b);
  EXPECT_EQ(mmu.fault_area(), b);
  EXPECT_EQ(fast(MMU_FAULT_AREA_INFO), HV_EOK);
  EXPECT_EQ(o(1), b);
}

// ---- Console ----

TEST_F(HvTest, ConsolePutchar) {
  negotiate();
  struct Case {
    uint64_t ch, status;
  } cases[] = {{'h', HV_EOK},      {0, HV_EOK},          {0xff, HV_EOK},
               {0x100, HV_EINVAL}, {CONS_BREAK, HV_EOK}, {CONS_HUP, HV_EINVAL}};
  for (const Case &c : cases) EXPECT_EQ(fast(CONS_PUTCHAR, {c.ch}), c.status) << c.ch;
  EXPECT_EQ(console.output(), std::string("h\0\xff", 3));
}

TEST_F(HvTest, ConsoleGetchar) {
  negotiate();
  EXPECT_EQ(fast(CONS_GETCHAR), HV_EWOULDBLOCK);
  console.feed("ab");
  EXPECT_EQ(fast(CONS_GETCHAR), HV_EOK);
  EXPECT_EQ(o(1), uint64_t{'a'});
  EXPECT_EQ(fast(CONS_GETCHAR), HV_EOK);
  EXPECT_EQ(o(1), uint64_t{'b'});
  EXPECT_EQ(fast(CONS_GETCHAR), HV_EWOULDBLOCK);
}

TEST_F(HvTest, ResultsOnlyInTheirRegisters) {
  negotiate();
  cpu.set_reg(10, 0xaaaa);
  cpu.set_reg(16, 0xbbbb);  // %l0
  cpu.set_reg(1, 0xcccc);   // %g1
  EXPECT_EQ(fast(CPU_MYID), HV_EOK);
  EXPECT_EQ(cpu.reg(16), 0xbbbbu);
  EXPECT_EQ(cpu.reg(1), 0xccccu);
  EXPECT_EQ(fast(MACH_DESC, {0, 0, 0x1234, 0x5678}), HV_EINVAL);
  EXPECT_EQ(o(3), 0x5678u);
}

TEST_F(HvTest, RandomArgumentsNeverHarmTheMachine) {
  negotiate();
  std::mt19937_64 rng(42);
  const unsigned traps[] = {FAST_TRAP, CORE_TRAP, MMU_MAP_ADDR, MMU_UNMAP_ADDR, 0x81, 0xfe};
  const uint64_t interesting[] = {0,
                                  1,
                                  2,
                                  3,
                                  8,
                                  16,
                                  64,
                                  0x3c,
                                  0x3f,
                                  512,
                                  0x2000,
                                  0x400000,
                                  kBase,
                                  kBase + 0x10000,
                                  kEnd - 64,
                                  kEnd,
                                  ~uint64_t{0},
                                  uint64_t{1} << 47,
                                  uint64_t{1} << 63};
  for (int i = 0; i < 20000; i++) {
    unsigned trap = traps[rng() % 6];
    uint64_t fn = rng() % 0x70;
    if (fn == MACH_EXIT || (trap == CORE_TRAP && (fn == API_EXIT || fn == API_SET_VERSION))) fn = CPU_MYID;
    uint64_t a[5];
    for (uint64_t &x : a) {
      uint64_t pick = rng();
      x = pick & 1 ? interesting[pick % std::size(interesting)] : rng();
      if (pick % 5 == 0) x = TTE_V | (x & 0xffff'ffff'ffff);
    }
    uint64_t status = call(trap, fn, {a[0], a[1], a[2], a[3], a[4]});
    ASSERT_LE(status, uint64_t{HV_EBUSY});
  }
}

}  // namespace
}  // namespace sun4v
