// The library API the command line and other tests use: run, console, outcomes, guest state.
#include <gtest/gtest.h>

#include "boot/boot_error.h"
#include "console/console.h"
#include "guest_elf.h"
#include "hv/hypervisor.h"
#include "machine.h"

namespace sun4v {
namespace {

std::string guest(const char *name) { return std::string(SUN4V_GUEST_DIR) + "/" + name + ".elf"; }

MachineOptions opts(const char *name, uint64_t budget = 10'000'000) {
  MachineOptions o;
  o.kernel = guest(name);
  o.max_insns = budget;
  o.trace_out = nullptr;
  return o;
}

TEST(MachineApi, HaltedGuest) {
  Machine m(opts("hello"));
  Outcome r = m.run();
  EXPECT_EQ(r.kind, Outcome::Halted);
  EXPECT_EQ(r.status, EXIT_OK);
  EXPECT_EQ(m.output(), "hello from the guest\n");
  EXPECT_EQ(m.cpu().pc(), *m.symbol("done"));
  EXPECT_NE(r.message.find("halted at done"), std::string::npos) << r.message;
  EXPECT_TRUE(m.hypervisor().core_api_enabled());
}

TEST(MachineApi, ExitedGuest) {
  Machine m(opts("exit"));
  Outcome r = m.run();
  EXPECT_EQ(r.kind, Outcome::Exited);
  EXPECT_EQ(r.status, EXIT_OK);
  EXPECT_EQ(r.exit_code, 3u);
  EXPECT_EQ(m.output(), "bye\n");
  EXPECT_NE(r.message.find("code 3"), std::string::npos) << r.message;
}

TEST(MachineApi, BudgetExhausted) {
  Machine m(opts("spin", 100'000));
  Outcome r = m.run();
  EXPECT_EQ(r.kind, Outcome::Budget);
  EXPECT_EQ(r.status, EXIT_BUDGET);
  EXPECT_EQ(m.instructions(), 100'000u);
  // The run stays over: nothing more executes.
  EXPECT_EQ(m.run().kind, Outcome::Budget);
  EXPECT_EQ(m.instructions(), 100'000u);
}

TEST(MachineApi, ErrorStateKeepsTheStateForTheDump) {
  Machine m(opts("error"));
  Outcome r = m.run();
  EXPECT_EQ(r.kind, Outcome::ErrorState);
  EXPECT_EQ(r.status, EXIT_ERROR_STATE);
  EXPECT_NE(r.message.find("illegal_instruction"), std::string::npos) << r.message;
  std::string dump = m.state_dump();
  EXPECT_NE(dump.find("%l3 0000000000000123"), std::string::npos) << dump;
  EXPECT_NE(dump.find("last "), std::string::npos) << dump;
  EXPECT_NE(dump.find("mov 0x123, %l3"), std::string::npos) << dump;
  EXPECT_NE(dump.find("_start+0x4"), std::string::npos) << dump;
}

TEST(MachineApi, ConsoleDialogue) {
  Machine m(opts("echo"));
  ASSERT_TRUE(m.run_until_output("> ", 100'000));
  EXPECT_EQ(m.take_new_output(), "> ");
  m.feed_input("abc\n");
  ASSERT_TRUE(m.run_until_output("> ", 1'000'000));
  EXPECT_EQ(m.take_new_output(), "abc\n> ");
  // The same text again needs new output: matches never reuse what an earlier one consumed.
  EXPECT_FALSE(m.run_until_output("> ", 50'000));
  EXPECT_FALSE(m.stopped());
  m.feed_input("q");
  ASSERT_TRUE(m.run_until_output("bye", 100'000));
  Outcome r = m.run();
  EXPECT_EQ(r.kind, Outcome::Halted);
  EXPECT_EQ(m.output(), "> abc\n> bye\n");
}

TEST(MachineApi, RunsAreDeterministic) {
  auto once = [] {
    Machine m(opts("echo"));
    m.feed_input("one\ntwo\nq");
    m.run();
    return std::make_pair(std::string(m.output()), m.instructions());
  };
  auto a = once(), b = once();
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.first, "> one\n> two\n> bye\n");
}

TEST(MachineApi, IdleLeapsToTheNextTimerEvent) {
  Machine m(opts("idle", 1'000'000));
  Outcome r = m.run();
  // The compare fired (softint bit 0) while the processor waited, though few instructions ran.
  EXPECT_EQ(r.kind, Outcome::Halted) << r.message;
  EXPECT_LT(m.instructions(), 100u);
  EXPECT_GE(m.cpu().tick() & (~uint64_t{0} >> 1), 1'000'000'000u);
  EXPECT_TRUE(m.cpu().st.softint & 1);
  EXPECT_NE(r.message.find("cannot come"), std::string::npos) << r.message;
}

TEST(MachineApi, KernelLogAsUtf8) {
  Machine m(opts("klog"));
  m.run();
  auto log = m.kernel_log();
  ASSERT_TRUE(log);
  EXPECT_EQ(*log, "Hi \xc3\xa9ow\xe2\x98\x83");
  Machine plain(opts("hello"));
  EXPECT_FALSE(plain.kernel_log());
}

TEST(MachineApi, SymbolsAndMemory) {
  Machine m(opts("hello"));
  EXPECT_EQ(m.symbol("_start"), 0x400000u);
  EXPECT_FALSE(m.symbol("no_such_symbol"));
  EXPECT_EQ(m.describe(0x400008), "_start+0x8");
  uint32_t w = 0;
  ASSERT_TRUE(m.read_virtual(0x400000, &w, 4));
  EXPECT_EQ(w, 0x01201090u);  // "mov 1, %o0" (0x90102001) as host-order bytes
  ASSERT_TRUE(m.read_kernel(0x400000, &w, 4));
  EXPECT_EQ(w, 0x01201090u);
  EXPECT_FALSE(m.read_virtual(0x40000000, &w, 4));
}

TEST(MachineApi, GuestMapsAPageThroughTheHypervisor) {
  Machine m(opts("mmu"));
  Outcome r = m.run();
  EXPECT_EQ(r.kind, Outcome::Halted) << r.message;
  EXPECT_EQ(m.output(), "ok\n");
  uint64_t v = 0;
  ASSERT_TRUE(m.ram().read(m.ram().base() + 0x800008, v));
  EXPECT_EQ(v, 0x12345678u);
  uint64_t ra;
  EXPECT_FALSE(m.cpu().translate_debug(0x2000008, ra));  // demapped again
}

// ---- Scripts ----

class ScriptTest : public ::testing::Test {
 protected:
  Outcome run_script(const std::string &text, uint64_t budget = 2'000'000) {
    std::string dir = test::temp_dir("script");
    std::string path = dir + "/s.txt";
    test::write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
    MachineOptions o = opts("echo", budget);
    o.script_file = path;
    m = std::make_unique<Machine>(o);
    return m->run();
  }
  std::unique_ptr<Machine> m;
};

TEST_F(ScriptTest, DoneWhenTheLastLineIsDone) {
  Outcome r = run_script("expect > \nsend abc\\n\nexpect abc\\n> \nsend xyz\\n\nexpect xyz\n");
  EXPECT_EQ(r.kind, Outcome::ScriptDone) << r.message;
  EXPECT_EQ(r.status, EXIT_OK);
  // The machine stopped right after the last expected text appeared.
  EXPECT_EQ(m->output(), "> abc\n> xyz");
}

TEST_F(ScriptTest, AFinalSendIsDoneWhenTheGuestHasReadIt) {
  Outcome r = run_script("expect > \nsend xy\n");
  EXPECT_EQ(r.kind, Outcome::ScriptDone) << r.message;
  // The stop comes as the guest takes the last character: "x" was echoed, "y" just read.
  EXPECT_EQ(m->console().input_pending(), 0u);
  EXPECT_EQ(m->output(), "> x");
}

TEST_F(ScriptTest, ExpectSearchesOnlyPastThePreviousMatch) {
  Outcome r = run_script("expect > \nexpect > \n", 500'000);
  EXPECT_EQ(r.kind, Outcome::ScriptFailed) << r.message;
  EXPECT_EQ(r.status, EXIT_SCRIPT_FAILED);
  EXPECT_NE(r.message.find("line 2"), std::string::npos) << r.message;
  EXPECT_NE(r.message.find("budget"), std::string::npos) << r.message;
}

TEST_F(ScriptTest, UnmetWhenTheGuestHalts) {
  Outcome r = run_script("send q\nexpect never\n");
  EXPECT_EQ(r.kind, Outcome::ScriptFailed);
  EXPECT_NE(r.message.find("halted"), std::string::npos) << r.message;
}

TEST_F(ScriptTest, BadScriptsAreRefused) { EXPECT_THROW(run_script("expect ok\nwait 3\n"), BootError); }

}  // namespace
}  // namespace sun4v
