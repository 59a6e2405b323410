// The stub on the real machine over a loopback connection, spoken to packet by packet: the
// guest's registers and memory through the MMU, stops for Ctrl-C, halt, error state and exit,
// kill, detach, and attaching to a guest that already runs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "boot/boot_error.h"
#include "gdb/gdb_stub.h"

namespace sun4v {
namespace {

std::string guest(const char *name) { return std::string(SUN4V_GUEST_DIR) + "/" + name + ".elf"; }

std::string pkt(std::string_view body) {
  unsigned sum = 0;
  for (char c : body) sum += static_cast<uint8_t>(c);
  char cs[3];
  std::snprintf(cs, sizeof cs, "%02x", sum & 0xff);
  return "$" + std::string(body) + "#" + cs;
}

// gdb's side of the connection, minimal: packets out, replies (acks skipped) in.
class Client {
 public:
  explicit Client(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  }
  ~Client() { hang_up(); }
  // What gdb does after `kill`.
  void hang_up() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  bool ok() const { return ok_; }
  void raw(std::string_view s) {
    ASSERT_EQ(send(fd_, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
  }
  // The next packet's body; nullopt when the stub closed the connection. The 60 s poll only
  // keeps a broken stub from hanging the test.
  std::optional<std::string> reply() {
    for (;;) {
      size_t start = buf_.find('$');
      size_t hash = start == std::string::npos ? std::string::npos : buf_.find('#', start);
      if (hash != std::string::npos && buf_.size() >= hash + 3) {
        std::string body = buf_.substr(start + 1, hash - start - 1);
        buf_.erase(0, hash + 3);
        raw("+");
        return body;
      }
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 60000) <= 0) return std::nullopt;
      char b[4096];
      ssize_t n = recv(fd_, b, sizeof b, 0);
      if (n <= 0) return std::nullopt;
      buf_.append(b, static_cast<size_t>(n));
    }
  }
  std::string ask(std::string_view body) {
    raw(pkt(body));
    return reply().value_or("<closed>");
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
  std::string buf_;
};

struct Debugged {
  std::unique_ptr<Machine> m;
  std::unique_ptr<GdbStub> stub;
  std::future<Outcome> run;
  // The budget ends a run that a failing test leaves behind, once the client has gone.
  // A spinning guest runs while the test talks to it over loopback on a host that may be busy:
  // the budget must outlast that wall time at the interpreter's full speed.
  explicit Debugged(const std::string &elf, bool wait = true, uint64_t budget = 20'000'000'000) {
    MachineOptions o;
    o.kernel = elf;
    o.trace_out = nullptr;
    o.max_insns = budget;
    m = std::make_unique<Machine>(o);
    stub = std::make_unique<GdbStub>(*m, 0);
    run = std::async(std::launch::async, [this, wait] { return stub->run(wait); });
  }
  ~Debugged() {
    if (run.valid()) run.wait();
  }
};

uint64_t hex64(const std::string &s) { return std::stoull(s, nullptr, 16); }

TEST(GdbStub, RegistersMemoryAndCtrlCOnARunningGuest) {
  Debugged d(guest("spin"));
  Client c(d.stub->port());
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c.ask("?"), "T05thread:1;");
  std::string g = c.ask("g");
  ASSERT_EQ(g.size(), 2 * gdbreg::TOTAL_BYTES);
  EXPECT_EQ(hex64(g.substr(2 * gdbreg::offset(gdbreg::PC), 16)), d.m->cpu().pc());
  EXPECT_EQ(hex64(g.substr(2 * gdbreg::offset(gdbreg::O0), 16)), d.m->cpu().reg(8));  // physmem_base | 1
  // state: pstate privileged, cwp 0, as the loader leaves the processor
  EXPECT_EQ(hex64(g.substr(2 * gdbreg::offset(gdbreg::STATE), 16)), gdbreg::pack_state(0, 0, d.m->cpu().st.pstate, 0));

  // Memory through the loader's translation of the image, and nothing where nothing is mapped.
  std::string word = c.ask("m400000,4");
  uint32_t insn = 0;
  ASSERT_TRUE(d.m->read_virtual(0x400000, &insn, 4));
  char expect[9];
  std::snprintf(expect, sizeof expect, "%08x", __builtin_bswap32(insn));
  EXPECT_EQ(word, expect);
  EXPECT_EQ(c.ask("m0,4"), "E0e");
  EXPECT_EQ(c.ask("m7ffffffffffc,8"), "E0e");
  EXPECT_EQ(c.ask("m3ffffc,8"), "E0e");      // just below the image: unmapped
  EXPECT_EQ(c.ask("m7ffffc,8").size(), 8u);  // the last bytes of the 4 MiB page only
  EXPECT_EQ(c.ask("M0,1:00"), "E0e");

  // %l0 counts loop iterations: writes reach the processor, running moves it on.
  EXPECT_EQ(c.ask("P10=0000000000000000"), "OK");
  // 0x03 stops the guest with SIGINT, whether it comes with the resume itself or while the
  // guest runs.
  c.raw(pkt("c") + "\x03");
  EXPECT_EQ(c.reply(), "T02thread:1;");
  c.raw(pkt("c"));
  for (int i = 0; i < 60000 && !d.stub->guest_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  c.raw("\x03");
  EXPECT_EQ(c.reply(), "T02thread:1;");
  EXPECT_EQ(c.ask("p10").size(), 16u);
  c.raw(pkt("k"));
  c.hang_up();
  Outcome r = d.run.get();
  EXPECT_EQ(r.kind, Outcome::UserQuit);
  EXPECT_EQ(r.status, EXIT_OK);
  EXPECT_NE(r.message.find("killed by the debugger"), std::string::npos) << r.message;
}

TEST(GdbStub, FloodWhileRunningIsBoundedAndCtrlCStillStops) {
  // The Ctrl-C comes after more noise than the stub keeps, which must not take the interrupt with
  // it. The guest spins for as long as 4 MiB take through the loopback connection, which on a
  // loaded host is minutes of wall time, so no instruction budget is safe here: the run has none
  // and a stub that never stops is caught by the suite's timeout.
  Debugged d(guest("spin"), true, 0);
  Client c(d.stub->port());
  c.raw(pkt("c"));
  c.raw(std::string(4u << 20, 'x'));  // noise, more than the stub keeps
  c.raw("\x03");
  EXPECT_EQ(c.reply(), "T02thread:1;");
  EXPECT_EQ(c.ask("qC"), "QC1");
  c.raw(pkt("k"));
  c.hang_up();
  EXPECT_EQ(d.run.get().kind, Outcome::UserQuit);
}

TEST(GdbStub, BreakpointAndSingleStepOnTheProcessor) {
  Debugged d(guest("hello"));
  Client c(d.stub->port());
  // The delay slot of the print loop's branch back: a step from there goes to the branch target.
  uint64_t slot = d.m->symbol("done").value() - 4;
  char z[64];
  std::snprintf(z, sizeof z, "Z0,%llx,4", static_cast<unsigned long long>(slot));
  EXPECT_EQ(c.ask(z), "OK");
  c.raw(pkt("c"));
  EXPECT_EQ(c.reply(), "T05thread:1;");
  EXPECT_EQ(hex64(c.ask("p50")), slot);
  EXPECT_EQ(d.m->output(), "h");  // stopped in the first round of the loop
  uint64_t npc = hex64(c.ask("p51"));
  EXPECT_NE(npc, slot + 4);
  c.raw(pkt("s"));
  EXPECT_EQ(c.reply(), "T05thread:1;");
  EXPECT_EQ(hex64(c.ask("p50")), npc);
  // Continuing stops at the breakpoint again, one character later; without it the guest halts.
  c.raw(pkt("c"));
  EXPECT_EQ(c.reply(), "T05thread:1;");
  EXPECT_EQ(d.m->output(), "he");
  z[0] = 'z';
  EXPECT_EQ(c.ask(z), "OK");
  c.raw(pkt("c"));
  EXPECT_EQ(c.reply().value_or("").substr(0, 1), "O");
  EXPECT_EQ(c.reply(), "T05thread:1;");
  EXPECT_EQ(d.m->output(), "hello from the guest\n");
  c.raw(pkt("k"));
  c.hang_up();
  EXPECT_EQ(d.run.get().kind, Outcome::Halted);
}

TEST(GdbStub, HaltAndErrorStateStopForGdbUntilKilled) {
  struct Case {
    const char *guest;
    std::string stop, message;
    Outcome::Kind kind;
  } cases[] = {
      {"hello", "T05thread:1;", "halted at done", Outcome::Halted},
      {"error", "T06thread:1;", "error state", Outcome::ErrorState},
  };
  for (const Case &k : cases) {
    Debugged d(guest(k.guest));
    Client c(d.stub->port());
    c.raw(pkt("c"));
    std::string o = c.reply().value_or("");
    ASSERT_EQ(o[0], 'O') << k.guest;
    std::string text;
    for (size_t i = 1; i + 1 < o.size(); i += 2) text += static_cast<char>(std::stoi(o.substr(i, 2), nullptr, 16));
    EXPECT_NE(text.find(k.message), std::string::npos) << text;
    EXPECT_EQ(c.reply(), k.stop) << k.guest;
    // Still inspectable; resuming reports the same end again.
    EXPECT_EQ(c.ask("p50").size(), 16u);
    c.raw(pkt("c"));
    EXPECT_EQ(c.reply().value_or("").substr(0, 1), "O");
    EXPECT_EQ(c.reply(), k.stop);
    c.raw(pkt("k"));
    c.hang_up();
    Outcome r = d.run.get();
    EXPECT_EQ(r.kind, k.kind) << r.message;
  }
}

TEST(GdbStub, ExitEndsTheSessionAndTheRun) {
  Debugged d(guest("exit"));
  Client c(d.stub->port());
  c.raw(pkt("c"));
  EXPECT_EQ(c.reply().value_or("").substr(0, 1), "O");  // "guest exited with code 3 ..."
  EXPECT_EQ(c.reply(), "W03");
  c.hang_up();
  Outcome r = d.run.get();
  EXPECT_EQ(r.kind, Outcome::Exited);
  EXPECT_EQ(r.exit_code, 3u);
}

TEST(GdbStub, BudgetStopsForGdb) {
  Debugged d(guest("spin"), true, 1000);
  Client c(d.stub->port());
  c.raw(pkt("c"));
  EXPECT_EQ(c.reply().value_or("").substr(0, 1), "O");
  EXPECT_EQ(c.reply(), "T05thread:1;");
  c.raw(pkt("k"));
  c.hang_up();
  Outcome r = d.run.get();
  EXPECT_EQ(r.kind, Outcome::Budget);
  EXPECT_EQ(r.status, EXIT_BUDGET);
}

TEST(GdbStub, DetachLetsTheGuestRunOnWithoutBreakpoints) {
  Debugged d(guest("hello"));
  {
    Client c(d.stub->port());
    char z[64];
    std::snprintf(z, sizeof z, "Z0,%llx,4", static_cast<unsigned long long>(d.m->symbol("done").value()));
    EXPECT_EQ(c.ask(z), "OK");
    EXPECT_EQ(c.ask("D"), "OK");
  }
  Outcome r = d.run.get();
  EXPECT_EQ(r.kind, Outcome::Halted);
  EXPECT_EQ(d.m->output(), "hello from the guest\n");
}

TEST(GdbStub, ConnectingStopsARunningGuestAndClosingLetsItGoOn) {
  Debugged d(guest("spin"), false);
  for (int round = 0; round < 2; ++round) {
    Client c(d.stub->port());
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c.ask("?"), "T05thread:1;");
    uint64_t n = d.m->instructions();
    EXPECT_EQ(d.m->instructions(), n);  // stopped while gdb is attached
    EXPECT_EQ(c.ask("qC"), "QC1");
  }  // closed without a word: as if detached
  Client c(d.stub->port());
  EXPECT_EQ(c.ask("qAttached"), "1");
  c.raw(pkt("vKill;1"));
  EXPECT_EQ(c.reply(), "OK");
  c.hang_up();
  EXPECT_EQ(d.run.get().kind, Outcome::UserQuit);
}

TEST(GdbStub, PortInUseIsAOneLineError) {
  MachineOptions o;
  o.kernel = guest("spin");
  o.trace_out = nullptr;
  Machine m(o);
  GdbStub first(m, 0);
  try {
    GdbStub second(m, first.port());
    FAIL() << "a second stub on the same port";
  } catch (const BootError &e) {
    std::string what = e.what();
    EXPECT_NE(what.find("127.0.0.1:" + std::to_string(first.port())), std::string::npos) << what;
    EXPECT_EQ(what.find('\n'), std::string::npos);
  }
  EXPECT_THROW(gdb_serve(m, 0, false), BootError);
  EXPECT_THROW(gdb_serve(m, 70000, false), BootError);
}

}  // namespace
}  // namespace sun4v
