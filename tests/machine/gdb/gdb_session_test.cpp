// The remote protocol against a fake target: framing, checksums, acks, every command, and
// malformed input, without gdb or the machine.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "gdb/gdb_session.h"

namespace sun4v {
namespace {

std::string pkt(std::string_view body) {
  unsigned sum = 0;
  for (char c : body) sum += static_cast<uint8_t>(c);
  char cs[3];
  std::snprintf(cs, sizeof cs, "%02x", sum & 0xff);
  return "$" + std::string(body) + "#" + cs;
}

// Memory is mapped at [kBase, kBase + kSize) only; registers hold 0x100 + n.
struct FakeTarget : GdbTarget {
  static constexpr uint64_t kBase = 0x10000, kSize = 0x4000;
  uint64_t regs[gdbreg::COUNT];
  std::vector<uint8_t> mem = std::vector<uint8_t>(kSize);
  std::vector<std::string> calls;
  FakeTarget() {
    for (unsigned n = 0; n < gdbreg::COUNT; ++n) regs[n] = 0x100 + n;
    for (size_t i = 0; i < kSize; ++i) mem[i] = static_cast<uint8_t>(i);
  }
  uint64_t read_register(unsigned n) override { return regs[n]; }
  bool write_register(unsigned n, uint64_t v) override {
    regs[n] = v;
    return true;
  }
  size_t read_memory(uint64_t addr, uint8_t *buf, size_t len) override {
    size_t n = 0;
    while (n < len && addr + n - kBase < kSize) {
      buf[n] = mem[addr + n - kBase];
      ++n;
    }
    return n;
  }
  bool write_memory(uint64_t addr, const uint8_t *buf, size_t len) override {
    if (addr - kBase >= kSize || len > kSize - (addr - kBase)) return false;
    std::copy(buf, buf + len, mem.begin() + static_cast<long>(addr - kBase));
    return true;
  }
  std::map<uint64_t, int> bps;
  bool insert_breakpoint(GdbBreakKind k, uint64_t addr) override {
    calls.push_back(std::string(k == GdbBreakKind::Software ? "Z0 " : "Z1 ") + std::to_string(addr));
    bps[addr]++;
    return true;
  }
  bool remove_breakpoint(GdbBreakKind k, uint64_t addr) override {
    calls.push_back(std::string(k == GdbBreakKind::Software ? "z0 " : "z1 ") + std::to_string(addr));
    if (!bps[addr]) return false;
    bps[addr]--;
    return true;
  }
  void resume(bool step) override { calls.push_back(step ? "step" : "continue"); }
  void interrupt() override { calls.push_back("interrupt"); }
  void kill() override { calls.push_back("kill"); }
  void detach() override { calls.push_back("detach"); }
  bool monitor(std::string_view command, std::string &output) override {
    if (command == "big") output = std::string(3 * GdbSession::kPacketSize, '#');
    else if (command == "hi") output = "hello\n";
    else return false;
    return true;
  }
};

struct GdbProtocol : ::testing::Test {
  FakeTarget t;
  std::string out;
  GdbSession s{t, [this](std::string_view b) { out += b; }};
  // Sends one packet and returns everything the stub answered.
  std::string ask(std::string_view body) { return raw(pkt(body)); }
  std::string raw(std::string_view bytes) {
    out.clear();
    s.receive(bytes);
    return out;
  }
};

TEST_F(GdbProtocol, FramingChecksumsAndAcks) {
  struct Case {
    std::string in, expect;
  } cases[] = {
      {pkt("?"), "+" + pkt("T05thread:1;")},
      {"$?#00", "-"},                                              // wrong checksum
      {"$?#zz", "-"},                                              // not a checksum
      {"junk+" + pkt("?"), "+" + pkt("T05thread:1;")},             // noise and acks between packets
      {"$qFoo$" + pkt("?").substr(1), "+" + pkt("T05thread:1;")},  // a '$' restarts the packet
      {pkt(""), "+" + pkt("")},
      {pkt("qNoSuchQuery"), "+" + pkt("")},  // unknown: the empty reply
      {pkt("!"), "+" + pkt("")},
      {pkt("vMustReplyEmpty"), "+" + pkt("")},
      {pkt("vAttach;1"), "+" + pkt("")},
      {pkt("Z2,1000,4"), "+" + pkt("")},  // watchpoints are not offered
  };
  for (const Case &c : cases) EXPECT_EQ(raw(c.in), c.expect) << c.in;
  EXPECT_EQ(s.state(), GdbSession::State::Stopped);
}

TEST_F(GdbProtocol, PacketsSplitAnywhereAndNakRetransmits) {
  std::string in = pkt("qC") + pkt("qAttached");
  out.clear();
  for (char c : in) s.receive(std::string_view(&c, 1));
  EXPECT_EQ(out, "+" + pkt("QC1") + "+" + pkt("1"));
  EXPECT_EQ(raw("-"), pkt("1"));
}

TEST_F(GdbProtocol, OversizedPacketIsRefusedAndTheSessionGoesOn) {
  std::string huge = "M10000,1:" + std::string(GdbSession::kPacketSize * 3, '0');
  EXPECT_EQ(ask(huge), "+" + pkt("E01"));
  EXPECT_EQ(ask("?"), "+" + pkt("T05thread:1;"));
}

TEST_F(GdbProtocol, Queries) {
  struct Case {
    std::string in, expect;
  } cases[] = {
      {"qSupported:multiprocess+;swbreak+;vContSupported+", "PacketSize=4000;QStartNoAckMode+"},
      {"qAttached", "1"},
      {"qAttached:1", "1"},
      {"qC", "QC1"},
      {"qfThreadInfo", "m1"},
      {"qsThreadInfo", "l"},
      {"Hg0", "OK"},
      {"Hc-1", "OK"},
      {"T1", "OK"},
      {"qSymbol::", "OK"},
      {"vCont?", "vCont;c;C;s;S"},
  };
  for (const Case &c : cases) EXPECT_EQ(ask(c.in), "+" + pkt(c.expect)) << c.in;
}

TEST_F(GdbProtocol, MonitorCommandsAnswerOnGdbsConsole) {
  EXPECT_EQ(ask("qRcmd,6869"), "+" + pkt("O68656c6c6f0a") + pkt("OK"));  // "hi" -> "hello\n"
  EXPECT_EQ(ask("qRcmd,6e6f"), "+" + pkt(""));                           // the target has no "no"
  EXPECT_EQ(ask("qRcmd,6"), "+" + pkt("E01"));
  EXPECT_EQ(ask("qRcmd,zz"), "+" + pkt("E01"));
  // Long output comes in pieces that each fit a packet.
  std::string r = ask("qRcmd,626967");
  size_t text = 0, packets = 0;
  for (size_t at = r.find("$O"); at != std::string::npos; at = r.find("$O", at + 1)) {
    size_t end = r.find('#', at);
    EXPECT_LE(end - at - 1, GdbSession::kPacketSize);
    text += (end - at - 2) / 2;
    packets++;
  }
  EXPECT_EQ(text, 3 * GdbSession::kPacketSize);
  EXPECT_GT(packets, 3u);
  EXPECT_EQ(r.substr(r.size() - 6), pkt("OK"));
}

TEST_F(GdbProtocol, RegistersInGdbsSparc64Layout) {
  std::string g = ask("g");
  ASSERT_EQ(g.substr(0, 2), "+$");
  std::string hex = g.substr(2, g.size() - 5);
  ASSERT_EQ(hex.size(), 2 * gdbreg::TOTAL_BYTES);
  EXPECT_EQ(hex.substr(0, 16), "0000000000000100");        // %g0
  EXPECT_EQ(hex.substr(2 * 256, 8), "00000120");           // %f0: 4 bytes
  EXPECT_EQ(hex.substr(2 * 384, 16), "0000000000000140");  // %f32: 8 bytes
  EXPECT_EQ(hex.substr(2 * 512, 16), "0000000000000150");  // pc
  EXPECT_EQ(hex.substr(2 * 552, 16), "0000000000000155");  // y

  struct Case {
    std::string in, expect;
  } cases[] = {
      {"p50", "0000000000000150"},
      {"p3f", "0000013f"},
      {"p56", "E01"},  // past y
      {"pzz", "E01"},
      {"p", "E01"},
      {"P50=0000000000401000", "OK"},
      {"P20=3f800000", "OK"},
      {"P20=0000000000000000", "E01"},  // %f0 has 4 bytes
      {"P50", "E01"},
      {"P99=00", "E01"},
      {"G0", "E01"},   // odd
      {"Gxx", "E01"},  // not hex
      {"G" + std::string(2 * gdbreg::TOTAL_BYTES + 2, '0'), "E01"},
  };
  for (const Case &c : cases) EXPECT_EQ(ask(c.in), "+" + pkt(c.expect)) << c.in;
  EXPECT_EQ(t.regs[gdbreg::PC], 0x401000u);
  EXPECT_EQ(t.regs[gdbreg::F0], 0x3f800000u);

  // G writes what it covers; the registers after a short packet keep their values.
  EXPECT_EQ(ask("G" + std::string(16, '0') + "00000000000000aa" + "1234"), "+" + pkt("OK"));
  EXPECT_EQ(t.regs[1], 0xaau);
  EXPECT_EQ(t.regs[2], 0x102u);
  ask("G" + hex);
  EXPECT_EQ(t.regs[1], 0x101u);
  EXPECT_EQ(t.regs[gdbreg::Y], 0x155u);
}

TEST_F(GdbProtocol, MemoryReadsAndWrites) {
  struct Case {
    std::string in, expect;
  } cases[] = {
      {"m10000,4", "00010203"}, {"m13ffe,10", "feff"},            // partly mapped: what is there
      {"m20000,4", "E0e"},                                        // unmapped
      {"m0,4", "E0e"},          {"mffffffffffffffff,10", "E0e"},  // at the top: no wrap to 0
      {"m10000,0", ""},         {"m10000", "E01"},
      {"m,4", "E01"},           {"m10000,", "E01"},
      {"m1g000,4", "E01"},      {"m10000000000000000,4", "E01"},  // 17 digits
      {"M10000,2:abcd", "OK"},  {"M10000,2:abc", "E01"},          // length disagrees
      {"M10000,1:zz", "E01"},   {"M10000,2", "E01"},
      {"M20000,1:00", "E0e"},   {"Mffffffffffffffff,2:0000", "E0e"},
      {"X10002,0:", "OK"},      // gdb's probe
      {"X10002,3:a}]b", "OK"},  // '}' escapes the next byte (xor 0x20)
      {"X10002,3:a}", "E01"},   {"X10002,2:abc", "E01"},
  };
  for (const Case &c : cases) EXPECT_EQ(ask(c.in), "+" + pkt(c.expect)) << c.in;
  EXPECT_EQ(t.mem[0], 0xab);
  EXPECT_EQ(t.mem[1], 0xcd);
  EXPECT_EQ(std::string(t.mem.begin() + 2, t.mem.begin() + 5), "a}b");
}

TEST_F(GdbProtocol, HugeReadIsBoundedToOnePacket) {
  std::string r = ask("m10000,ffffffffffff");
  EXPECT_EQ(
      r.size(),
      2 + 2 * (FakeTarget::kSize < GdbSession::kPacketSize / 2 ? FakeTarget::kSize : GdbSession::kPacketSize / 2) + 3);
  EXPECT_LE(r.size() - 5, GdbSession::kPacketSize);
}

TEST_F(GdbProtocol, Breakpoints) {
  struct Case {
    std::string in, expect, call;
  } cases[] = {
      {"Z0,401000,4", "OK", "Z0 4198400"},
      {"Z1,401004,4", "OK", "Z1 4198404"},
      {"z0,401000,4", "OK", "z0 4198400"},
      {"z0,401000,4", "E16", "z0 4198400"},  // not set
      {"Z0,401001,4", "E16", ""},            // no instruction starts there
      {"Z0,401000", "E01", ""},
      {"Z0401000,4", "E01", ""},
      {"Z0,,4", "E01", ""},
      {"Z0,401000,4;X1,0f", "OK", "Z0 4198400"},  // conditions are ignored
  };
  for (const Case &c : cases) {
    t.calls.clear();
    EXPECT_EQ(ask(c.in), "+" + pkt(c.expect)) << c.in;
    EXPECT_EQ(t.calls.empty() ? "" : t.calls.back(), c.call) << c.in;
  }
}

TEST_F(GdbProtocol, ResumeAndStopReplies) {
  struct Case {
    std::string in, call;
    uint64_t pc;
  } cases[] = {
      {"c", "continue", 0x150},
      {"s", "step", 0x150},
      {"c402000", "continue", 0x402000},
      {"s402010", "step", 0x402010},
      {"C05", "continue", 0x150},
      {"S05;402020", "step", 0x402020},
      {"vCont;c", "continue", 0x150},
      {"vCont;s:1;c", "step", 0x150},
      {"vCont;s:2;c", "continue", 0x150},  // the action for another thread does not apply
      {"vCont;C05:-1", "continue", 0x150},
      {"vCont;S0b", "step", 0x150},
  };
  for (const Case &c : cases) {
    t.regs[gdbreg::PC] = 0x150;
    t.calls.clear();
    EXPECT_EQ(ask(c.in), "+") << c.in;  // the reply comes with the stop
    EXPECT_EQ(s.state(), GdbSession::State::Running) << c.in;
    ASSERT_EQ(t.calls, std::vector<std::string>{c.call}) << c.in;
    EXPECT_EQ(t.regs[gdbreg::PC], c.pc) << c.in;
    if (c.pc != 0x150) {
      EXPECT_EQ(t.regs[gdbreg::NPC], c.pc + 4) << c.in;
    }
    out.clear();
    s.stopped(GdbStop{});
    EXPECT_EQ(out, pkt("T05thread:1;")) << c.in;
    EXPECT_EQ(s.state(), GdbSession::State::Stopped);
  }
  for (std::string bad : {"cxyz", "C", "Cxx;1000", "S05;zz", "vCont;s:3", "vCont;x", "vCont;", "vCont;C"}) {
    t.calls.clear();
    EXPECT_EQ(ask(bad), "+" + pkt("E01")) << bad;
    EXPECT_TRUE(t.calls.empty()) << bad;
    EXPECT_EQ(s.state(), GdbSession::State::Stopped) << bad;
  }
}

TEST_F(GdbProtocol, CtrlCInterruptsOnlyARunningTarget) {
  EXPECT_EQ(raw("\x03"), "");
  EXPECT_TRUE(t.calls.empty());
  ask("c");
  EXPECT_EQ(raw("\x03"), "");
  EXPECT_EQ(t.calls.back(), "interrupt");
  GdbStop st;
  st.signal = GdbStop::SigInt;
  s.stopped(st);
  EXPECT_EQ(out, pkt("T02thread:1;"));
  EXPECT_EQ(ask("?"), "+" + pkt("T02thread:1;"));
}

TEST_F(GdbProtocol, StopMessageGoesToGdbsConsoleFirst) {
  ask("c");
  GdbStop st;
  st.message = "hi";
  out.clear();
  s.stopped(st);
  EXPECT_EQ(out, pkt("O68690a") + pkt("T05thread:1;"));
}

TEST_F(GdbProtocol, ExitEndsTheSession) {
  ask("c");
  GdbStop st;
  st.exited = true;
  st.exit_code = 3;
  out.clear();
  s.stopped(st);
  EXPECT_EQ(out, pkt("W03"));
  EXPECT_EQ(s.state(), GdbSession::State::Ended);
  EXPECT_EQ(raw(pkt("?")), "");
}

TEST_F(GdbProtocol, KillDetachAndVKill) {
  EXPECT_EQ(ask("k"), "+");
  EXPECT_TRUE(s.killed());
  EXPECT_EQ(s.state(), GdbSession::State::Ended);
  EXPECT_EQ(t.calls.back(), "kill");
  EXPECT_EQ(ask("g"), "");  // nothing after the end

  FakeTarget t2;
  std::string o2;
  GdbSession d(t2, [&](std::string_view b) { o2 += b; });
  d.receive(pkt("D"));
  EXPECT_EQ(o2, "+" + pkt("OK"));
  EXPECT_TRUE(d.detached());
  EXPECT_EQ(t2.calls.back(), "detach");

  FakeTarget t3;
  std::string o3;
  GdbSession v(t3, [&](std::string_view b) { o3 += b; });
  v.receive(pkt("vKill;1"));
  EXPECT_EQ(o3, "+" + pkt("OK"));
  EXPECT_TRUE(v.killed());
}

TEST_F(GdbProtocol, NoAckMode) {
  EXPECT_EQ(ask("QStartNoAckMode"), "+" + pkt("OK"));
  EXPECT_EQ(ask("qC"), pkt("QC1"));
  EXPECT_EQ(raw("$qC#00"), "");  // dropped without a NAK
  EXPECT_EQ(raw("-"), "");       // nothing to retransmit for
}

// Random bytes, with the framing characters over-represented: no crash, no hang, and the stub
// only ever answers with acks and well-formed packets.
TEST_F(GdbProtocol, RandomInputIsHarmless) {
  std::mt19937 rng(12345);
  // No 'k' or 'D': ending the session would end the test early.
  const std::string alphabet =
      "$#+-}*\x03"
      "0123456789abcdefgGmMXzZpPcsvqQ?:,;=";
  int rounds = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string in;
    size_t len = rng() % 64;
    for (size_t i = 0; i < len; ++i)
      in += rng() % 4 ? alphabet[rng() % alphabet.size()] : static_cast<char>(rng() & 0xff);
    if (rng() % 3 == 0) in = pkt(in.substr(0, in.find_first_of("$#")));
    std::string r = raw(in);
    for (size_t i = 0; i < r.size();) {
      if (r[i] == '+' || r[i] == '-') {
        ++i;
        continue;
      }
      ASSERT_EQ(r[i], '$') << r;
      size_t hash = r.find('#', i);
      ASSERT_NE(hash, std::string::npos) << r;
      ASSERT_LE(hash + 3, r.size()) << r;
      EXPECT_EQ(pkt(r.substr(i + 1, hash - i - 1)), r.substr(i, hash + 3 - i));
      i = hash + 3;
    }
    if (s.state() == GdbSession::State::Running) s.stopped(GdbStop{});
    if (s.state() == GdbSession::State::Ended) break;  // killed or detached
    rounds++;
  }
  EXPECT_GT(rounds, 100);
}

}  // namespace
}  // namespace sun4v
