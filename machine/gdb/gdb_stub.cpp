// The GDB stub of the sun4v machine: gdb's view of the processor, and the run loop under gdb.
#include "gdb/gdb_stub.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "boot/boot_error.h"
#include "console/console.h"

namespace sun4v {

namespace {

constexpr uint64_t kStackBias = 2047;  // 64-bit frames: %sp is odd, the frame is at %sp + 2047
constexpr unsigned kSaveRegs = 16;     // a window's save area holds its %l0-%l7, %i0-%i7

// The save area a caller's window would be spilled to: gdb unwinds the stack by reading it.
struct SaveArea {
  uint64_t base;
  unsigned word;  // 8 for 64-bit frames, 4 for 32-bit ones
};
SaveArea save_area(uint64_t sp) { return sp & 1 ? SaveArea{sp + kStackBias, 8} : SaveArea{sp, 4}; }

// Byte i (0 = most significant) of a register stored in a save-area word.
uint8_t word_byte(uint64_t v, unsigned word, unsigned i) { return static_cast<uint8_t>(v >> (8 * (word - 1 - i))); }

}  // namespace

GdbStub::GdbStub(Machine &machine, uint16_t port) : m_(machine), channel_(port) {}

GdbStub::~GdbStub() {
  for (auto &b : breakpoints_) m_.cpu().remove_breakpoint(b.first);
  m_.cpu().set_single_step(false);
}

// ---- gdb's registers ----

uint64_t GdbStub::read_register(unsigned n) {
  Cpu &c = m_.cpu();
  const CpuState &s = c.st;
  if (n < gdbreg::F0) return c.reg(n);
  if (n < gdbreg::F32) {
    unsigned i = n - gdbreg::F0;
    return i & 1 ? s.d[i / 2] & 0xffffffff : s.d[i / 2] >> 32;
  }
  if (n < gdbreg::PC) return s.d[16 + (n - gdbreg::F32)];
  switch (n) {
    case gdbreg::PC: return c.pc();
    case gdbreg::NPC: return c.npc();
    case gdbreg::STATE: return gdbreg::pack_state(s.ccr, s.asi, s.pstate, s.cwp);
    case gdbreg::FSR: return s.fsr;
    case gdbreg::FPRS: return s.fprs;
    case gdbreg::Y: return s.y;
    default: return 0;
  }
}

bool GdbStub::write_register(unsigned n, uint64_t v) {
  Cpu &c = m_.cpu();
  CpuState &s = c.st;
  if (n < gdbreg::F0) {
    c.set_reg(n, v);  // %g0 stays 0
    return true;
  }
  if (n < gdbreg::F32) {
    unsigned i = n - gdbreg::F0;
    uint64_t &d = s.d[i / 2];
    d = i & 1 ? (d & ~uint64_t{0xffffffff}) | (v & 0xffffffff) : (d & 0xffffffff) | v << 32;
    return true;
  }
  if (n < gdbreg::PC) {
    s.d[16 + (n - gdbreg::F32)] = v;
    return true;
  }
  switch (n) {
    case gdbreg::PC: c.set_pc(v); return true;
    case gdbreg::NPC: c.set_npc(v); return true;
    case gdbreg::STATE:
      s.ccr = static_cast<uint8_t>(v >> 32);
      s.asi = static_cast<uint8_t>(v >> 24);
      c.write_pstate((v >> 8) & 0x1fff);
      c.set_cwp(static_cast<unsigned>(v & 0x1f) % NWINDOWS);
      return true;
    case gdbreg::FSR: s.fsr = v; return true;
    case gdbreg::FPRS: s.fprs = static_cast<uint8_t>(v & 7); return true;
    case gdbreg::Y: s.y = v & 0xffffffff; return true;
    default: return false;
  }
}

// ---- Memory ----
// Through the current translation. The windows of the callers that are still in the register
// file (CANRESTORE of them) are shown in their save areas on the stack, where the processor
// would spill them: that is where gdb looks for the callers' registers when it unwinds.

size_t GdbStub::read_memory(uint64_t addr, uint8_t *buf, size_t len) {
  Cpu &c = m_.cpu();
  size_t got = 0;
  while (got < len) {
    uint64_t a = addr + got;
    size_t chunk = std::min<size_t>(len - got, Ram::kPageSize - (a & (Ram::kPageSize - 1)));
    if (!c.debug_read(a, buf + got, chunk)) break;
    got += chunk;
  }
  unsigned live = std::min<unsigned>(c.st.canrestore, NWINDOWS - 2);
  for (unsigned k = live; k >= 1; --k) {  // the nearest caller last: its registers win
    unsigned w = (c.st.cwp + NWINDOWS - k) % NWINDOWS;
    SaveArea sa = save_area(c.window_reg(w, 14));
    for (unsigned r = 0; r < kSaveRegs; ++r) {
      uint64_t v = c.window_reg(w, 16 + r);
      for (unsigned i = 0; i < sa.word; ++i) {
        uint64_t at = sa.base + r * sa.word + i;
        if (at - addr < got) buf[at - addr] = word_byte(v, sa.word, i);
      }
    }
  }
  return got;
}

bool GdbStub::write_memory(uint64_t addr, const uint8_t *buf, size_t len) {
  Cpu &c = m_.cpu();
  if (!c.debug_write(addr, buf, len)) return false;
  unsigned live = std::min<unsigned>(c.st.canrestore, NWINDOWS - 2);
  for (unsigned k = live; k >= 1; --k) {
    unsigned w = (c.st.cwp + NWINDOWS - k) % NWINDOWS;
    SaveArea sa = save_area(c.window_reg(w, 14));
    for (unsigned r = 0; r < kSaveRegs; ++r) {
      uint64_t v = c.window_reg(w, 16 + r), nv = v;
      for (unsigned i = 0; i < sa.word; ++i) {
        uint64_t at = sa.base + r * sa.word + i;
        if (at - addr >= len) continue;
        unsigned shift = 8 * (sa.word - 1 - i);
        nv = (nv & ~(uint64_t{0xff} << shift)) | uint64_t{buf[at - addr]} << shift;
      }
      if (nv == v) continue;
      c.sync_regs();
      c.st.win[w * 16 + (r < 8 ? 8 + r : r - 8)] = nv;  // locals after the ins in a window's store
      c.reload_regs();
    }
  }
  return true;
}

// ---- Breakpoints and run control ----

bool GdbStub::insert_breakpoint(GdbBreakKind, uint64_t addr) {
  // Both kinds are the processor's own breakpoints: guest memory is never patched.
  if (breakpoints_[addr]++ == 0) m_.cpu().add_breakpoint(addr);
  return true;
}

bool GdbStub::remove_breakpoint(GdbBreakKind, uint64_t addr) {
  auto it = breakpoints_.find(addr);
  if (it == breakpoints_.end()) return false;
  if (--it->second == 0) {
    m_.cpu().remove_breakpoint(addr);
    breakpoints_.erase(it);
  }
  return true;
}

void GdbStub::resume(bool step) { step_ = step; }
// 0x03 that came in the same read as the resume: the guest stops before it runs.
void GdbStub::interrupt() { interrupted_ = true; }
void GdbStub::kill() { killed_ = true; }
void GdbStub::detach() {}

bool GdbStub::monitor(std::string_view command, std::string &output) {
  while (!command.empty() && command.back() == ' ') command.remove_suffix(1);
  while (!command.empty() && command.front() == ' ') command.remove_prefix(1);
  if (command == "state") {
    output = m_.state_dump();
  } else if (command == "klog") {
    auto log = m_.kernel_log();
    output = log ? *log : "the kernel has no klog, klog_start and klog_len symbols\n";
    if (!output.empty() && output.back() != '\n') output += '\n';
  } else {
    output = "monitor commands: state (registers, trap stack, last instructions), klog (the kernel log)\n";
  }
  return true;
}

// ---- The run loop ----

void GdbStub::attach() {
  session_ = std::make_unique<GdbSession>(*this, [this](std::string_view b) { channel_.send(b); });
}

void GdbStub::drop_session() {
  for (auto &b : breakpoints_) m_.cpu().remove_breakpoint(b.first);
  breakpoints_.clear();
  step_ = false;
  m_.cpu().set_single_step(false);
  channel_.release();
  session_.reset();
}

void GdbStub::report_final(const Outcome &o) {
  GdbStop s;
  s.message = "sun4v-machine: " + o.message;
  switch (o.kind) {
    case Outcome::Halted:
    case Outcome::Budget: s.signal = GdbStop::SigTrap; break;
    case Outcome::ErrorState: s.signal = GdbStop::SigAbrt; break;
    case Outcome::Exited:
      s.exited = true;
      s.exit_code = static_cast<int>(o.exit_code & 0xff);
      break;
    default:  // the console ended the run: Ctrl-A X, a script done or failed
      s.exited = true;
      s.exit_code = o.status;
      break;
  }
  session_->stopped(s);
  if (session_->state() == GdbSession::State::Ended) drop_session();
}

void GdbStub::run_guest() {
  if (interrupted_ && session_) {
    interrupted_ = false;
    GdbStop s;
    s.signal = GdbStop::SigInt;
    session_->stopped(s);
    return;
  }
  interrupted_ = false;
  bool step = session_ && step_;
  step_ = false;
  Cpu &c = m_.cpu();
  c.set_single_step(step);
  channel_.arm([&c] { c.request_stop(); });
  // A gdb that connected after the last look but before the arming woke nobody: it stops the
  // guest now, as the reader would have.
  if (!session_ && channel_.connected()) c.request_stop();
  guest_running_.store(true, std::memory_order_release);
  StopReason r = m_.run_slice(UINT64_MAX);
  guest_running_.store(false, std::memory_order_release);
  bool woken = channel_.disarm();
  if (step) c.set_single_step(false);

  if (r == StopReason::Break) {
    // Without a debugger no breakpoint is set; a step that was asked for ends here too.
    if (session_) session_->stopped(GdbStop{});
    return;
  }
  // A stop we asked for leaves a spare request behind when the guest stopped for another reason
  // first; the processor then returns StopRequested once more, which settle() lets run on.
  if (r == StopReason::StopRequested && woken && session_) {
    GdbStop s;
    s.signal = GdbStop::SigInt;
    session_->stopped(s);
    return;
  }
  if (auto o = m_.settle(r); o && session_) report_final(*o);
  else if (!session_ && channel_.connected()) attach();
}

Outcome GdbStub::end(Outcome o) {
  if (session_) drop_session();
  m_.console().flush();
  m_.print_end_reports(o);
  return o;
}

Outcome GdbStub::run(bool wait) {
  if (wait) {
    channel_.wait_connection(-1);
    attach();
  }
  for (;;) {
    if (killed_) {
      if (auto f = m_.stopped()) return end(*f);
      return end(Outcome{Outcome::UserQuit, EXIT_OK,
                         fmt::format("killed by the debugger after {} instructions", m_.instructions()), 0});
    }
    if (session_ && session_->state() == GdbSession::State::Stopped) {
      bool gone = false;
      std::string bytes = channel_.receive(-1, gone);
      if (gone) {
        drop_session();  // gdb went away without a word: as if it had detached
        continue;
      }
      session_->receive(bytes);
      if (session_->state() == GdbSession::State::Ended && !killed_) drop_session();
      continue;
    }
    if (!session_ && channel_.connected()) {
      attach();  // connected while the guest was not running
      continue;
    }
    if (auto f = m_.stopped()) {
      if (!session_) return end(*f);
      report_final(*f);  // gdb resumed a machine that has ended: it stays where it stopped
      continue;
    }
    run_guest();
  }
}

Outcome gdb_serve(Machine &machine, int port, bool wait_for_attach) {
  if (port < 1 || port > 65535) throw BootError(fmt::format("--gdb: bad port {} (1-65535)", port));
  GdbStub stub(machine, static_cast<uint16_t>(port));
  std::fprintf(stderr, "sun4v-machine: gdb stub on 127.0.0.1:%u%s\n", stub.port(),
               wait_for_attach ? ", waiting for gdb to attach" : "");
  return stub.run(wait_for_attach);
}

}  // namespace sun4v
