// The countdown device: its registers, its interrupt source (sysino, enable, state, target) and
// its delivery through the device mondo queue, held off by PSTATE.IE.
#include <gtest/gtest.h>

#include <arch/sun4v/countdown.h>

#include "boot/mach_desc.h"
#include "console/console.h"
#include "cpu/cpu.h"
#include "devices/countdown.h"
#include "devices/io_bus.h"
#include "hv/hv_api.h"
#include "hv/hypervisor.h"
#include "machine.h"
#include "mem/ram.h"
#include "mmu/mmu.h"

namespace sun4v {
namespace {

using namespace hv;

constexpr uint64_t kBase = 0x10000000;
constexpr uint64_t kSize = 16u << 20;
constexpr uint64_t kQueue = kBase + 0x10000;  // 4 entries

// A processor, the hypervisor and the bus with one countdown, without a guest program: the test
// plays the guest through register accesses and hypervisor calls.
class CountdownTest : public ::testing::Test {
 protected:
  CountdownTest()
      : ram(kBase, kSize),
        mmu(ram),
        cpu(ram, mmu, 0),
        hv(ram, console, build_machine_description({})),
        dev(COUNTDOWN_BASE, [this](bool a) { hv.set_interrupt_line(sysino, a); }) {
    cpu.reset(0x400000);
    cpu.set_hypervisor(&hv);
    hv.attach_cpu(cpu);
    sysino = hv.add_interrupt_source(COUNTDOWN_DEVHANDLE, COUNTDOWN_DEVINO);
    bus.add(dev);
    mmu.set_io(&bus);
    cpu.set_io(&bus);
    EXPECT_EQ(core(API_SET_VERSION, {API_GROUP_CORE, 1, 0}), HV_EOK);
  }
  ~CountdownTest() override {
    cpu.set_io(nullptr);
    cpu.set_hypervisor(nullptr);
  }

  uint64_t call(unsigned trap, uint64_t fn, std::initializer_list<uint64_t> args) {
    unsigned r = 8;
    for (uint64_t a : args) cpu.set_reg(r++, a);
    for (; r < 13; r++) cpu.set_reg(r, 0);
    cpu.set_reg(13, fn);
    hv.hypercall(cpu, trap);
    return cpu.reg(8);
  }
  uint64_t fast(uint64_t fn, std::initializer_list<uint64_t> args = {}) { return call(FAST_TRAP, fn, args); }
  uint64_t core(uint64_t fn, std::initializer_list<uint64_t> args = {}) { return call(CORE_TRAP, fn, args); }
  uint64_t o1() { return cpu.reg(9); }

  uint32_t rd(uint64_t off) {
    uint64_t v = 0;
    EXPECT_TRUE(bus.io_read(cpu, COUNTDOWN_BASE + off, 4, v));
    return static_cast<uint32_t>(v);
  }
  void wr(uint64_t off, uint32_t v) { EXPECT_TRUE(bus.io_write(cpu, COUNTDOWN_BASE + off, 4, v)); }
  // Moves the clock on by n ticks, running the device events it passes.
  void leap(uint64_t n) { cpu.advance_time(n); }
  // Entries in the device mondo queue.
  uint64_t queued() const { return ((cpu.st.queue[3] - cpu.st.queue[2]) & (4 * 64 - 1)) / 64; }

  Ram ram;
  Mmu mmu;
  Cpu cpu;
  Console console;
  Hypervisor hv;
  IoBus bus;
  uint64_t sysino = 0;
  Countdown dev;
};

TEST_F(CountdownTest, RegistersCountDownExpireAndClearByWritingOne) {
  EXPECT_EQ(rd(COUNTDOWN_ID_REG), COUNTDOWN_ID);
  wr(COUNTDOWN_COUNT, 1000);
  EXPECT_EQ(rd(COUNTDOWN_COUNT), 1000u);
  EXPECT_EQ(rd(COUNTDOWN_CONTROL), 0u);
  wr(COUNTDOWN_CONTROL, COUNTDOWN_CONTROL_RUN);
  EXPECT_EQ(rd(COUNTDOWN_CONTROL), COUNTDOWN_CONTROL_RUN);
  leap(400);
  EXPECT_EQ(rd(COUNTDOWN_COUNT), 600u);
  EXPECT_EQ(rd(COUNTDOWN_STATUS), 0u);
  leap(600);
  EXPECT_EQ(rd(COUNTDOWN_CONTROL), 0u);
  EXPECT_EQ(rd(COUNTDOWN_STATUS), COUNTDOWN_STATUS_EXPIRED);
  EXPECT_EQ(rd(COUNTDOWN_EXPIRIES), 1u);
  EXPECT_EQ(rd(COUNTDOWN_COUNT), 1000u);
  // Writing 0 leaves the status; writing 1 clears it.
  wr(COUNTDOWN_STATUS, 0);
  EXPECT_EQ(rd(COUNTDOWN_STATUS), COUNTDOWN_STATUS_EXPIRED);
  wr(COUNTDOWN_STATUS, COUNTDOWN_STATUS_EXPIRED);
  EXPECT_EQ(rd(COUNTDOWN_STATUS), 0u);
  // Stopped before the end, it never expires; writing COUNT while running restarts the run.
  wr(COUNTDOWN_CONTROL, COUNTDOWN_CONTROL_RUN);
  leap(10);
  wr(COUNTDOWN_CONTROL, 0);
  leap(5000);
  EXPECT_EQ(rd(COUNTDOWN_EXPIRIES), 1u);
  wr(COUNTDOWN_CONTROL, COUNTDOWN_CONTROL_RUN);
  leap(900);
  wr(COUNTDOWN_COUNT, 50);
  leap(49);
  EXPECT_EQ(rd(COUNTDOWN_STATUS), 0u);
  leap(1);
  EXPECT_EQ(rd(COUNTDOWN_STATUS), COUNTDOWN_STATUS_EXPIRED);
  EXPECT_EQ(rd(COUNTDOWN_EXPIRIES), 2u);
  // The next event of an idle machine is the device's.
  wr(COUNTDOWN_COUNT, 12345);
  wr(COUNTDOWN_CONTROL, COUNTDOWN_CONTROL_RUN);
  EXPECT_EQ(cpu.cycles_to_next_timer_event(), 12345u);
}

TEST_F(CountdownTest, NarrowAndWideAccessesReachTheBytesOfTheRegisters) {
  uint64_t v = 0;
  ASSERT_TRUE(bus.io_read(cpu, COUNTDOWN_BASE + COUNTDOWN_ID_REG, 1, v));
  EXPECT_EQ(v, 0x43u);
  ASSERT_TRUE(bus.io_read(cpu, COUNTDOWN_BASE + COUNTDOWN_ID_REG + 2, 2, v));
  EXPECT_EQ(v, 0x5444u);
  ASSERT_TRUE(bus.io_write(cpu, COUNTDOWN_BASE + COUNTDOWN_COUNT + 3, 1, 0x77));
  EXPECT_EQ(rd(COUNTDOWN_COUNT), 0x77u);
  ASSERT_TRUE(bus.io_write(cpu, COUNTDOWN_BASE + COUNTDOWN_COUNT, 8, uint64_t{0x1234} << 32));
  EXPECT_EQ(rd(COUNTDOWN_COUNT), 0x1234u);
  // The rest of the page reads 0; misaligned accesses and addresses past the page are refused.
  ASSERT_TRUE(bus.io_read(cpu, COUNTDOWN_BASE + 0x1ff8, 8, v));
  EXPECT_EQ(v, 0u);
  EXPECT_FALSE(bus.io_read(cpu, COUNTDOWN_BASE + 2, 4, v));
  EXPECT_FALSE(bus.io_read(cpu, COUNTDOWN_BASE + COUNTDOWN_SIZE, 4, v));
  EXPECT_TRUE(bus.io_contains(COUNTDOWN_BASE, COUNTDOWN_SIZE));
  EXPECT_FALSE(bus.io_contains(COUNTDOWN_BASE, COUNTDOWN_SIZE + 1));
}

TEST_F(CountdownTest, InterruptCallsNameTheSourceAndRefuseOthers) {
  EXPECT_EQ(fast(INTR_DEVINO2SYSINO, {COUNTDOWN_DEVHANDLE, COUNTDOWN_DEVINO}), HV_EOK);
  EXPECT_EQ(o1(), sysino);
  EXPECT_EQ(fast(INTR_DEVINO2SYSINO, {COUNTDOWN_DEVHANDLE, COUNTDOWN_DEVINO + 1}), HV_EINVAL);
  EXPECT_EQ(fast(INTR_DEVINO2SYSINO, {COUNTDOWN_DEVHANDLE, 64}), HV_EINVAL);
  EXPECT_EQ(fast(INTR_DEVINO2SYSINO, {~uint64_t{0}, COUNTDOWN_DEVINO}), HV_EINVAL);
  struct Case {
    uint64_t fn;
    std::initializer_list<uint64_t> args;
    uint64_t status;
  } cases[] = {
      {INTR_GETENABLED, {sysino + 1}, HV_ENOINTR},
      {INTR_SETENABLED, {sysino + 1, 1}, HV_ENOINTR},
      {INTR_SETENABLED, {sysino, 2}, HV_EINVAL},
      {INTR_GETSTATE, {~uint64_t{0}}, HV_ENOINTR},
      {INTR_SETSTATE, {sysino, INTR_DELIVERED + 1}, HV_EINVAL},
      {INTR_SETSTATE, {sysino + 1, 0}, HV_ENOINTR},
      {INTR_GETTARGET, {sysino + 1}, HV_ENOINTR},
      {INTR_SETTARGET, {sysino, 1}, HV_ENOCPU},
      {INTR_SETTARGET, {sysino + 1, 0}, HV_ENOINTR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "function " << std::hex << c.fn);
    EXPECT_EQ(fast(c.fn, c.args), c.status);
  }
  // Sources start disabled, idle, aimed at processor 0.
  EXPECT_EQ(fast(INTR_GETENABLED, {sysino}), HV_EOK);
  EXPECT_EQ(o1(), INTR_DISABLED);
  EXPECT_EQ(fast(INTR_GETSTATE, {sysino}), HV_EOK);
  EXPECT_EQ(o1(), INTR_IDLE);
  EXPECT_EQ(fast(INTR_GETTARGET, {sysino}), HV_EOK);
  EXPECT_EQ(o1(), 0u);
}

// The level-triggered line: one entry per delivery, the next only once the guest has set the
// source idle; still asserted then, it comes again.
TEST_F(CountdownTest, DeliveryThroughTheDeviceMondoQueue) {
  wr(COUNTDOWN_COUNT, 100);
  wr(COUNTDOWN_CONTROL, COUNTDOWN_CONTROL_RUN | COUNTDOWN_CONTROL_IE);
  leap(100);
  EXPECT_TRUE(dev.line());
  // Disabled, or without a queue: nothing is written.
  EXPECT_EQ(queued(), 0u);
  EXPECT_EQ(fast(INTR_SETENABLED, {sysino, INTR_ENABLED}), HV_EOK);
  EXPECT_EQ(fast(INTR_GETSTATE, {sysino}), HV_EOK);
  EXPECT_EQ(o1(), INTR_RECEIVED);
  EXPECT_EQ(fast(CPU_QCONF, {QUEUE_DEV_MONDO, kQueue, 4}), HV_EOK);
  ASSERT_EQ(queued(), 1u);
  uint64_t word0 = 0;
  ASSERT_TRUE(ram.read(kQueue, word0));
  EXPECT_EQ(word0, sysino);
  EXPECT_TRUE(cpu.mondo_pending());
  EXPECT_EQ(fast(INTR_GETSTATE, {sysino}), HV_EOK);
  EXPECT_EQ(o1(), INTR_DELIVERED);
  // Idle again with the line up: a second entry.
  EXPECT_EQ(fast(INTR_SETSTATE, {sysino, INTR_IDLE}), HV_EOK);
  EXPECT_EQ(queued(), 2u);
  // Acknowledged first, then idle: no more.
  wr(COUNTDOWN_STATUS, COUNTDOWN_STATUS_EXPIRED);
  EXPECT_FALSE(dev.line());
  EXPECT_EQ(fast(INTR_SETSTATE, {sysino, INTR_IDLE}), HV_EOK);
  EXPECT_EQ(queued(), 2u);
  // Without IE in CONTROL the device expires without interrupting.
  wr(COUNTDOWN_CONTROL, COUNTDOWN_CONTROL_RUN);
  leap(100);
  EXPECT_EQ(rd(COUNTDOWN_STATUS), COUNTDOWN_STATUS_EXPIRED);
  EXPECT_FALSE(dev.line());
  EXPECT_EQ(queued(), 2u);
  // The guest consumes by moving the head; a full queue keeps the source received.
  cpu.st.queue[2] = cpu.st.queue[3];
  EXPECT_FALSE(cpu.mondo_pending());
}

std::string guest(const char *name) { return std::string(SUN4V_GUEST_DIR) + "/" + name + ".elf"; }

uint64_t read_u64(Machine &m, const char *sym) {
  uint8_t b[8] = {};
  EXPECT_TRUE(m.read_kernel(*m.symbol(sym), b, 8)) << sym;
  uint64_t v = 0;
  for (uint8_t x : b) v = v << 8 | x;
  return v;
}
uint32_t read_u32(Machine &m, const char *sym, unsigned index = 0) {
  uint8_t b[4] = {};
  EXPECT_TRUE(m.read_kernel(*m.symbol(sym) + 4 * index, b, 4)) << sym;
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

// The bare guest: a machine with nothing but the guest program, the device and the hypervisor.
TEST(CountdownGuest, InterruptsReachTheGuestThroughTheQueueOnlyWithInterruptsEnabled) {
  MachineOptions o;
  o.kernel = guest("countdown");
  o.max_insns = 10'000'000;
  o.trace_out = nullptr;
  Machine m(o);
  Outcome r = m.run();
  ASSERT_EQ(r.kind, Outcome::Exited) << r.message;
  EXPECT_EQ(r.exit_code, 0u) << "a hypervisor call failed";
  // Expired with PSTATE.IE clear: nothing taken until it was set, then at once.
  EXPECT_EQ(read_u32(m, "held"), 0u);
  EXPECT_EQ(read_u32(m, "status0"), COUNTDOWN_STATUS_EXPIRED);
  EXPECT_EQ(read_u64(m, "sysino"), read_u64(m, "sysino_expected"));
  EXPECT_EQ(read_u64(m, "sysino"), uint64_t{COUNTDOWN_DEVHANDLE << 6 | COUNTDOWN_DEVINO});
  // Each timed run interrupts the waiting guest right after its 5000 ticks: the machine leapt
  // to the device's expiry.
  for (unsigned i = 0; i < 3; i++) {
    uint8_t b[16];
    ASSERT_TRUE(m.read_kernel(*m.symbol("starts") + 8 * i, b, 8));
    ASSERT_TRUE(m.read_kernel(*m.symbol("ats") + 8 * i, b + 8, 8));
    uint64_t start = 0, at = 0;
    for (unsigned k = 0; k < 8; k++) {
      start = start << 8 | b[k];
      at = at << 8 | b[8 + k];
    }
    SCOPED_TRACE(testing::Message() << "run " << i << " started at " << start << ", trap at " << at);
    EXPECT_GE(at - start, 5000u);
    EXPECT_LE(at - start, 5010u);
  }
  // Set idle unacknowledged, the level source came once more.
  EXPECT_EQ(read_u32(m, "redeliv"), 2u);
  EXPECT_EQ(read_u32(m, "taken"), 6u);
  EXPECT_EQ(m.hypervisor().interrupt_source(read_u64(m, "sysino"))->delivered, 6u);
}

// What the kernel finds in the machine description.
TEST(CountdownGuest, TheMachineDescriptionNamesTheDevice) {
  std::vector<uint8_t> md = build_machine_description({});
  std::string text(md.begin(), md.end());
  for (const char *s :
       {"virtual-devices", "virtual-device", "countdown", COUNTDOWN_MD_COMPATIBLE, "cfg-handle", "ino", "reg"})
    EXPECT_NE(text.find(s), std::string::npos) << s;
}

}  // namespace
}  // namespace sun4v
