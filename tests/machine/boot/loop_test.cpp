// The processor's two loops agree: the threaded loop (no traces, breakpoints or steps) and the
// per-instruction loop that serves traces and the debugger execute the same instructions, stop
// at the same count and state, and keep the same history of recent instructions, which must be
// the last ones executed, in order, through jumps, traps, windows and interrupts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <functional>

#include "cpu/trace_hooks.h"
#include "machine.h"

namespace sun4v {
namespace {

// Every executed instruction, as the per-instruction loop reports it; the last 64 kept.
struct Recorder : TraceHooks {
  std::deque<Cpu::RecentPc> last;
  uint64_t count = 0;
  void on_insn(Cpu &, uint64_t pc, uint32_t word) override {
    last.push_back({pc, word});
    if (last.size() > 64) last.pop_front();
    ++count;
  }
};

MachineOptions opts(const std::string &elf, uint64_t budget) {
  MachineOptions o;
  o.kernel = elf;
  o.max_insns = budget;
  o.trace_out = nullptr;
  return o;
}

void expect_same(const std::vector<Cpu::RecentPc> &a, const std::vector<Cpu::RecentPc> &b, const char *what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].pc, b[i].pc) << what << ", entry " << i;
    EXPECT_EQ(a[i].word, b[i].word) << what << ", entry " << i;
  }
}

// Two machines side by side, one traced: after every slice (of varied lengths, so that stops
// fall on jumps, delay slots, page ends, traps and interrupts alike) both have executed the same
// count and stand at the same pc, npc and registers, and both histories are the recorder's last
// 64. Returns the number of slices compared; `at_end` sees the fast machine when it stops.
unsigned compare_side_by_side(const std::string &elf, uint64_t instructions, uint64_t max_slice,
                              const std::function<void(Machine &)> &at_end = {}) {
  Machine traced(opts(elf, 0)), fast(opts(elf, 0));
  Recorder rec;
  traced.cpu().set_trace_hooks(&rec);
  uint64_t seed = 12345;
  unsigned compared = 0;
  while (fast.instructions() < instructions) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    uint64_t n = 1 + (seed >> 33) % max_slice;
    StopReason rt = traced.run_slice(n), rf = fast.run_slice(n);
    EXPECT_EQ(rt, rf);
    EXPECT_EQ(fast.instructions(), traced.instructions());
    // A halt does not count the branch that waits for ever, though it ran.
    EXPECT_EQ(rec.count, traced.instructions() + (rf == StopReason::Halted));
    EXPECT_EQ(fast.cpu().pc(), traced.cpu().pc());
    EXPECT_EQ(fast.cpu().npc(), traced.cpu().npc());
    for (unsigned r = 0; r < 32; ++r) EXPECT_EQ(fast.cpu().reg(r), traced.cpu().reg(r)) << "r" << r;
    std::vector<Cpu::RecentPc> reference(rec.last.begin(), rec.last.end());
    SCOPED_TRACE("after " + std::to_string(fast.instructions()) + " instructions");
    expect_same(traced.cpu().recent_pcs(), reference, "traced loop");
    expect_same(fast.cpu().recent_pcs(), reference, "threaded loop");
    if (testing::Test::HasFailure() || rf != StopReason::Budget) break;
    ++compared;
  }
  traced.cpu().set_trace_hooks(nullptr);
  if (at_end) at_end(fast);
  return compared;
}

// The kernel's boot: early entry code, the allocators' loops, calls deep enough to spill and
// fill windows, hypervisor calls, the first clock interrupts.
TEST(ProcessorLoops, SameCountsStateAndHistoryOnTheKernel) {
  ASSERT_EQ(access(KERNEL_ELF, R_OK), 0) << KERNEL_ELF << " is not built";
  EXPECT_GT(compare_side_by_side(KERNEL_ELF, 2'000'000, 400), 5000u);
}

// Straight-line code that runs off the end of a page into the next.
TEST(ProcessorLoops, SameCountsStateAndHistoryAcrossPageEnds) {
  std::string elf = std::string(SUN4V_GUEST_DIR) + "/pages.elf";
  ASSERT_EQ(access(elf.c_str(), R_OK), 0) << elf << " is not built";
  EXPECT_GT(compare_side_by_side(elf, 1'000'000, 7), 50u);
}

// Slices longer than a page, so that the threaded loop's straight runs (which leave their checks
// out where the rest of the page fits in the slice) come into play, with stops just before,
// inside and just after the reach of a page.
TEST(ProcessorLoops, SameCountsStateAndHistoryWithSlicesLongerThanAPage) {
  ASSERT_EQ(access(KERNEL_ELF, R_OK), 0) << KERNEL_ELF << " is not built";
  EXPECT_GT(compare_side_by_side(KERNEL_ELF, 3'000'000, 6000), 500u);
}

// Loops that branch back into their own page, whose delay slot and target the threaded loop runs
// without its checks and whose passes it counts in the history: a long tight loop, nested loops,
// traps in the delay slot (the handler goes on at the branch target), and a loop that runs into
// the halt, whose history holds its passes as the threaded loop counted them. Slices of up to 6000 instructions stop
// inside the loops, in delay slots and in handlers, with the room for a carried branch and without it.
TEST(ProcessorLoops, SameCountsStateAndHistoryThroughLoopsWithinAPage) {
  std::string elf = std::string(SUN4V_GUEST_DIR) + "/loops.elf";
  ASSERT_EQ(access(elf.c_str(), R_OK), 0) << elf << " is not built";
  struct Row {
    uint64_t max_slice;
    unsigned min_compared;
  };
  // The last row runs to the halt in one slice.
  for (Row row : {Row{6000, 20}, Row{2100, 50}, Row{300, 500}, Row{uint64_t{1} << 40, 0}}) {
    SCOPED_TRACE("slices up to " + std::to_string(row.max_slice));
    EXPECT_GE(compare_side_by_side(elf, 2'000'000, row.max_slice,
                                   [&](Machine &m) {
                                     EXPECT_EQ(m.cpu().reg(17), 100000u) << "%l1: passes of the tight loop";
                                     EXPECT_EQ(m.cpu().reg(18), 5000u) << "%l2: inner passes";
                                     EXPECT_EQ(m.cpu().reg(21), 259u) << "%l5: traps in delay slots";
                                     EXPECT_EQ(m.cpu().reg(22), 1000u) << "%l6: passes of the last loop";
                                   }),
              row.min_compared);
  }
}

}  // namespace
}  // namespace sun4v
