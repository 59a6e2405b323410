// --trace-out FILE.json: the run as a Chrome trace-event file (the "traceEvents" JSON format that
// Perfetto and chrome://tracing open). A track per kernel thread, found through the THE record at
// the base of the current kernel stack; spans for traps, interrupts, system calls and hypervisor
// calls; instant events for panics and the machine's stop; time on the guest clock.
//
// The file is valid JSON whenever it has been written out (every MiB of events, at each sync and
// at the end): the closing brackets follow the last event and are overwritten by the next block.
// Once the file would grow past its limit the trace is cut: the open spans end, a "trace cut"
// event says why, and later events are dropped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cpu/trace_hooks.h"
#include "trace/kernel_layout.h"

namespace sun4v {

class Cpu;
class Ram;
class Symbols;
struct HcallTrace;

// The name of system call n, as user space knows it ("sys_klog"), or "syscall n".
std::string syscall_name(uint64_t n);

class ChromeTrace : public TraceHooks {
 public:
  static constexpr uint64_t kDefaultLimit = uint64_t{256} << 20;
  static constexpr uint64_t kMinLimit = uint64_t{4} << 10;

  // Creates the file at path; throws BootError with a one-line reason when it cannot. frequency
  // is the clock rate the guest was told, which turns ticks into microseconds.
  ChromeTrace(const std::string &path, uint64_t limit, uint64_t frequency, const Symbols &syms,
              const std::vector<uint8_t> &kernel_elf, Ram &ram);
  ~ChromeTrace() override;
  ChromeTrace(const ChromeTrace &) = delete;
  ChromeTrace &operator=(const ChromeTrace &) = delete;

  void on_insn(Cpu &, uint64_t pc, uint32_t word) override;
  void on_trap(Cpu &, unsigned tt, unsigned new_tl) override;
  void on_done_retry(Cpu &, unsigned tl, bool retry) override;
  void on_hcall(Cpu &, const HcallTrace &t);
  // The machine stopped: an instant event named what, with the machine's last line, then the
  // file's end.
  void on_stop(Cpu &, const std::string &what, const std::string &message);
  // Ends every open span and the file; later events are dropped. Safe to call again.
  void close();
  // Writes out the events so far, so that the file as it is now is a whole trace.
  void sync() { flush(); }

  bool cut() const { return cut_; }
  const std::string &path() const { return path_; }
  // Told once, when the limit cuts the trace.
  std::function<void()> on_cut;

 private:
  struct Track {
    uint64_t pid, tid;
    std::vector<unsigned> open;  // trap level of each open span, innermost last
    uint64_t last_ns = 0;        // latest time anything was written on this track
  };

  uint64_t now_ns(Cpu &cpu);
  void emit(const std::string &event);
  void append(const std::string &event);
  void flush();
  void end_spans(Track &t, uint64_t ns, size_t keep, bool checked);
  void cut_here();
  std::string ts(uint64_t ns) const;
  std::string head(const char *ph, const Track &t, uint64_t ns) const;

  // Which track runs on the kernel stack at base, or null when its records do not say.
  Track *resolve(uint64_t base);
  Track &track(uint64_t key, uint64_t pid, uint64_t tid, const std::string &name);
  Track &boot_track();
  void name_process(uint64_t pid, const std::string &name);
  std::optional<uint64_t> read64(uint64_t va);
  std::string read_string(uint64_t va, size_t max);
  std::optional<uint64_t> field(uint64_t record, const char *member);

  std::string path_;
  std::FILE *f_ = nullptr;
  bool seekable_ = false, closed_ = false, cut_ = false;
  uint64_t limit_, frequency_;
  uint64_t written_ = 0;  // bytes in the file before the closing brackets
  std::string buf_;
  uint64_t last_ns_ = 0;

  const Symbols &syms_;
  Ram &ram_;
  KernelLayout layout_;
  std::optional<uint64_t> panic_pc_;

  std::map<uint64_t, Track> tracks_;
  std::map<uint64_t, bool> named_pids_;
  Track *cur_ = nullptr;
  uint64_t cur_base_ = ~uint64_t{0};
  const uint8_t *the_thread_ = nullptr;  // THE's thread pointer on that stack, in host memory
  uint64_t cur_raw_ = 0;                 // its value when the track was last chosen
  bool thread_seen_ = false;
};

// Hands every hook to two observers (--trace and --trace-out together).
class TraceTee : public TraceHooks {
 public:
  TraceTee(TraceHooks &a, TraceHooks &b) : a_(a), b_(b) {}
  void on_insn(Cpu &c, uint64_t pc, uint32_t word) override {
    a_.on_insn(c, pc, word);
    b_.on_insn(c, pc, word);
  }
  void on_trap(Cpu &c, unsigned tt, unsigned new_tl) override {
    a_.on_trap(c, tt, new_tl);
    b_.on_trap(c, tt, new_tl);
  }
  void on_done_retry(Cpu &c, unsigned tl, bool retry) override {
    a_.on_done_retry(c, tl, retry);
    b_.on_done_retry(c, tl, retry);
  }
  void on_mmu(Cpu &c, const char *what, uint64_t va, uint64_t ra, int ctx) override {
    a_.on_mmu(c, what, va, ra, ctx);
    b_.on_mmu(c, what, va, ra, ctx);
  }

 private:
  TraceHooks &a_, &b_;
};

}  // namespace sun4v
