// The Chrome trace-event writer of --trace-out.
#include "trace/chrome_trace.h"

#include <arch/regdef.h>
#include <arch/stack.h>
#include <arch/trap/trap_types.h>
#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "boot/boot_error.h"
#include "cpu/cpu.h"
#include "hv/hv_api.h"
#include "hv/hypervisor.h"
#include "mem/ram.h"
#include "trace/symbols.h"
#include "trace/tracer.h"

// The kernel's system-call list, shared with user space, where the tree has it.
#if __has_include("../../kernel/generic/include/abi/syscall.h")
#include "../../kernel/generic/include/abi/syscall.h"
#define SUN4V_HAVE_SYSCALL_LIST 1
#endif

namespace sun4v {

std::string syscall_name(uint64_t n) {
#ifdef SUN4V_HAVE_SYSCALL_LIST
  static const char *const names[] = {
#define SUN4V_SYSCALL_NAME(nr, name, fn) "sys_" #name,
      SYSCALL_LIST(SUN4V_SYSCALL_NAME)
#undef SUN4V_SYSCALL_NAME
  };
  if (n < sizeof names / sizeof names[0]) return names[n];
#endif
  return fmt::format("syscall {}", n);
}

namespace {

constexpr size_t kBlock = size_t{1} << 20;  // events written out at a time
constexpr const char kHeader[] =
    "{\"displayTimeUnit\":\"ns\",\"otherData\":{\"machine\":\"sun4v\",\"clock\":\"guest\"},\"traceEvents\":[\n";
constexpr const char kSuffix[] = "\n]}\n";
constexpr size_t kSuffixLen = sizeof kSuffix - 1;

// Tracks of the processor itself: the boot stack, and each processor's scheduler stack.
constexpr uint64_t kCpuPid = 0;
constexpr uint64_t kBootTid = 1'000'000;
constexpr uint64_t kSchedulerTid = 1'000'001;  // + processor id
constexpr uint64_t kBootKey = uint64_t{1} << 62;
constexpr uint64_t kSchedulerKey = uint64_t{1} << 61;

// What the track needs of the kernel's records.
const std::vector<std::string> kMembers = {"the_t.thread",    "the_t.cpu",     "thread_t.name", "thread_t.tid",
                                           "thread_t.kstack", "thread_t.task", "task_t.name",   "task_t.taskid",
                                           "cpu_t.stack",     "cpu_t.id"};
constexpr size_t kThreadNameMax = 20;
constexpr size_t kTaskNameMax = 64;

std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      // Guest bytes are not known to be UTF-8: anything outside printable ASCII is escaped.
      out += fmt::format("\\u{:04x}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool is_interrupt(unsigned tt) {
  return (tt >= TT_INTERRUPT_LEVEL_1 && tt <= TT_INTERRUPT_LEVEL_15) || tt == TT_INTERRUPT_VECTOR ||
         tt == TT_CPU_MONDO || tt == TT_DEV_MONDO;
}

}  // namespace

ChromeTrace::ChromeTrace(const std::string &path, uint64_t limit, uint64_t frequency, const Symbols &syms,
                         const std::vector<uint8_t> &kernel_elf, Ram &ram)
    : path_(path), limit_(limit), frequency_(frequency), syms_(syms), ram_(ram) {
  if (limit < kMinLimit) throw BootError(fmt::format("--trace-out-limit: at least {} KiB", kMinLimit >> 10));
  f_ = std::fopen(path.c_str(), "wb");
  if (!f_) throw BootError(fmt::format("--trace-out {}: {}", path, std::strerror(errno)));
  seekable_ = std::fseek(f_, 0, SEEK_CUR) == 0;
  layout_ = KernelLayout::from_elf(kernel_elf, kMembers);
  if (const Symbols::Symbol *p = syms.function("panic_common")) panic_pc_ = p->addr;
  buf_ = kHeader;
  buf_ += fmt::format("{{\"ph\":\"M\",\"name\":\"process_name\",\"pid\":{},\"args\":{{\"name\":\"cpu0\"}}}}", kCpuPid);
  named_pids_[kCpuPid] = true;
  flush();
}

ChromeTrace::~ChromeTrace() { close(); }

// ---- Writing ----

uint64_t ChromeTrace::now_ns(Cpu &cpu) {
  uint64_t ns = static_cast<uint64_t>(static_cast<unsigned __int128>(cpu.tick()) * 1'000'000'000u / frequency_);
  // The guest may write %tick; the trace's time only moves forward.
  last_ns_ = std::max(last_ns_, ns);
  return last_ns_;
}

std::string ChromeTrace::ts(uint64_t ns) const { return fmt::format("{}.{:03}", ns / 1000, ns % 1000); }

std::string ChromeTrace::head(const char *ph, const Track &t, uint64_t ns) const {
  return fmt::format("{{\"ph\":\"{}\",\"pid\":{},\"tid\":{},\"ts\":{}", ph, t.pid, t.tid, ts(ns));
}

void ChromeTrace::append(const std::string &event) {
  buf_ += ",\n";
  buf_ += event;
  if (buf_.size() >= kBlock) flush();
}

void ChromeTrace::emit(const std::string &event) {
  if (closed_ || cut_) return;
  if (written_ + buf_.size() + event.size() + 2 + kSuffixLen > limit_) {
    cut_here();
    return;
  }
  append(event);
}

void ChromeTrace::flush() {
  if (!f_ || buf_.empty()) return;
  // The closing brackets written with the previous block go: this block continues the array.
  if (seekable_ && written_ > 0) std::fseek(f_, static_cast<long>(written_), SEEK_SET);
  std::fwrite(buf_.data(), 1, buf_.size(), f_);
  written_ += buf_.size();
  buf_.clear();
  if (seekable_) std::fwrite(kSuffix, 1, kSuffixLen, f_);
  std::fflush(f_);
}

void ChromeTrace::end_spans(Track &t, uint64_t ns, size_t keep, bool checked) {
  while (t.open.size() > keep) {
    t.open.pop_back();
    t.last_ns = std::max(t.last_ns, ns);
    std::string e = head("E", t, t.last_ns) + "}";
    if (checked) emit(e);
    else append(e);
  }
}

void ChromeTrace::cut_here() {
  cut_ = true;
  // The ends of the open spans and the notice are all that may pass the limit.
  for (auto &[key, t] : tracks_) end_spans(t, t.last_ns, 0, false);
  append(
      fmt::format("{{\"ph\":\"i\",\"s\":\"g\",\"pid\":{},\"tid\":{},\"ts\":{},\"name\":\"trace cut\",\"cat\":"
                  "\"trace\",\"args\":{{\"reason\":\"the file reached its size limit of {} bytes; later events "
                  "are not recorded\"}}}}",
                  kCpuPid, kBootTid, ts(last_ns_), limit_));
  flush();
  if (on_cut) on_cut();
}

void ChromeTrace::close() {
  if (closed_) return;
  if (!cut_)
    for (auto &[key, t] : tracks_) end_spans(t, t.last_ns, 0, false);
  closed_ = true;
  flush();
  if (f_) {
    if (!seekable_) std::fwrite(kSuffix, 1, kSuffixLen, f_);
    std::fclose(f_);
    f_ = nullptr;
  }
}

// ---- Tracks ----

std::optional<uint64_t> ChromeTrace::read64(uint64_t va) {
  uint8_t b[8];
  uint64_t ra = ram_.base() + va;
  if (ra < va || !ram_.read_bytes(ra, b, 8)) return std::nullopt;
  uint64_t v = 0;
  for (uint8_t x : b) v = v << 8 | x;
  return v;
}

std::string ChromeTrace::read_string(uint64_t va, size_t max) {
  std::string s;
  for (size_t i = 0; i < max; i++) {
    char c;
    uint64_t ra = ram_.base() + va + i;
    if (ra < va || !ram_.read_bytes(ra, &c, 1) || c == 0) break;
    s += c;
  }
  return s;
}

std::optional<uint64_t> ChromeTrace::field(uint64_t record, const char *member) {
  auto off = layout_.offset(member);
  if (!off || !record) return std::nullopt;
  return read64(record + *off);
}

void ChromeTrace::name_process(uint64_t pid, const std::string &name) {
  if (named_pids_.count(pid)) return;
  named_pids_[pid] = true;
  emit(fmt::format("{{\"ph\":\"M\",\"name\":\"process_name\",\"pid\":{},\"args\":{{\"name\":{}}}}}", pid,
                   json_string(name)));
}

ChromeTrace::Track &ChromeTrace::track(uint64_t key, uint64_t pid, uint64_t tid, const std::string &name) {
  auto it = tracks_.find(key);
  if (it != tracks_.end()) return it->second;
  Track &t = tracks_[key];
  t.pid = pid;
  t.tid = tid;
  t.last_ns = last_ns_;
  emit(fmt::format("{{\"ph\":\"M\",\"name\":\"thread_name\",\"pid\":{},\"tid\":{},\"args\":{{\"name\":{}}}}}", pid, tid,
                   json_string(name)));
  return t;
}

ChromeTrace::Track &ChromeTrace::boot_track() { return track(kBootKey, kCpuPid, kBootTid, "boot"); }

ChromeTrace::Track *ChromeTrace::resolve(uint64_t base) {
  auto the_thread = layout_.offset("the_t.thread"), the_cpu = layout_.offset("the_t.cpu");
  if (!the_thread || !the_cpu) return nullptr;
  auto cpu = read64(base + *the_cpu);
  auto scheduler = [&]() -> Track * {
    auto off = layout_.offset("cpu_t.id");
    uint8_t b[4] = {};
    uint32_t id = 0;
    if (off && ram_.read_bytes(ram_.base() + *cpu + *off, b, 4))
      id = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    return &track(kSchedulerKey + id, kCpuPid, kSchedulerTid + id, fmt::format("scheduler (cpu{})", id));
  };
  // A processor's own stack: the scheduler runs there after a thread's exit.
  if (cpu && *cpu)
    if (auto stack = field(*cpu, "cpu_t.stack"); stack && *stack == base) return scheduler();
  auto thread = read64(base + *the_thread);
  // A thread's stack: its record says this stack is its own.
  if (thread && *thread) {
    if (auto kstack = field(*thread, "thread_t.kstack"); kstack && *kstack == base) {
      auto tid = field(*thread, "thread_t.tid");
      auto name_off = layout_.offset("thread_t.name");
      std::string name = name_off ? read_string(*thread + *name_off, kThreadNameMax) : "";
      uint64_t pid = 1;
      if (auto task = field(*thread, "thread_t.task"); task && *task) {
        if (auto id = field(*task, "task_t.taskid")) pid = *id;
        auto tn = layout_.offset("task_t.name");
        name_process(pid, tn ? read_string(*task + *tn, kTaskNameMax) : fmt::format("task {}", pid));
      }
      thread_seen_ = true;
      uint64_t t = tid ? *tid : *thread;
      return &track(t, pid, t, name.empty() ? fmt::format("thread {}", t) : name);
    }
  }
  // Before the first thread, every other stack is the boot's.
  if (!thread_seen_) return &boot_track();
  // No thread on a thread's stack: the scheduler looking for the next one, or idling.
  if (thread && !*thread && cpu && *cpu) return scheduler();
  return nullptr;
}

// ---- Hooks ----

void ChromeTrace::on_insn(Cpu &cpu, uint64_t pc, uint32_t) {
  if (closed_ || cut_) return;
  const CpuState &s = cpu.st;
  if (s.tl == 0 && (s.pstate & PSTATE_PRIV)) {
    uint64_t base = (cpu.reg(14) + STACK_BIAS) & ~uint64_t{STACK_SIZE - 1};
    // A new stack, or a new thread on this one: the scheduler runs on the outgoing thread's
    // stack with THE's thread cleared, and sets it again when it picks the next one.
    uint64_t raw = 0;
    if (base == cur_base_ && the_thread_) std::memcpy(&raw, the_thread_, sizeof raw);
    if (base != cur_base_ || raw != cur_raw_) {
      if (base != cur_base_) {
        cur_base_ = base;
        auto off = layout_.offset("the_t.thread");
        the_thread_ = off ? ram_.ptr(ram_.base() + base + *off, 8) : nullptr;
        if (the_thread_) std::memcpy(&raw, the_thread_, sizeof raw);
      }
      cur_raw_ = raw;
      if (Track *t = resolve(base); t && t != cur_) {
        uint64_t ns = now_ns(cpu);
        if (cur_) cur_->last_ns = std::max(cur_->last_ns, ns);
        cur_ = t;
        cur_->last_ns = std::max(cur_->last_ns, ns);
      }
    }
  }
  if (panic_pc_ && pc == *panic_pc_) {
    Track &t = cur_ ? *cur_ : boot_track();
    uint64_t ns = std::max(now_ns(cpu), t.last_ns);
    t.last_ns = ns;
    // panic_common(category, istate, access, address, fmt, ...).
    static const char *const why[] = {"panic", "failed assertion", "bad trap", "bad memory access"};
    uint64_t category = cpu.reg(8);
    emit(head("i", t, ns) +
         fmt::format(
             ",\"s\":\"t\",\"name\":\"panic\",\"cat\":\"kernel\",\"args\":{{\"category\":\"{}\",\"format\":{}}}}}",
             category < 4 ? why[category] : "panic", json_string(read_string(cpu.reg(12), 200))));
  }
}

void ChromeTrace::on_trap(Cpu &cpu, unsigned tt, unsigned new_tl) {
  if (closed_ || cut_) return;
  if (!cur_) cur_ = &boot_track();
  Track &t = *cur_;
  const TrapLevelState &tr = cpu.st.trap[new_tl];
  bool from_user = !(tr.tstate & TSTATE_PRIV_BIT);
  std::string name, cat;
  if (from_user && tt >= TT_TRAP_INSTRUCTION_0 && tt < TT_TRAP_INSTRUCTION(0x80)) {
    name = syscall_name(tt - TT_TRAP_INSTRUCTION_0);
    cat = "syscall";
  } else {
    name = trap_name(tt);
    cat = is_interrupt(tt) ? "interrupt" : "trap";
  }
  uint64_t ns = std::max(now_ns(cpu), t.last_ns);
  t.last_ns = ns;
  emit(head("B", t, ns) + fmt::format(",\"name\":{},\"cat\":\"{}\",\"args\":{{\"tt\":\"{:#x}\",\"tl\":{},\"pc\":{}}}}}",
                                      json_string(name), cat, tt, new_tl,
                                      json_string(from_user ? fmt::format("{:#x}", tr.tpc) : syms_.describe(tr.tpc))));
  if (!cut_) t.open.push_back(new_tl);
}

void ChromeTrace::on_done_retry(Cpu &cpu, unsigned tl, bool) {
  if (closed_ || cut_ || !cur_) return;
  Track &t = *cur_;
  // Spans opened deeper than this level ended without their own return; this level's ends here.
  size_t keep = t.open.size();
  while (keep > 0 && t.open[keep - 1] > tl) keep--;
  if (keep > 0 && t.open[keep - 1] == tl) keep--;
  if (keep == t.open.size()) return;
  end_spans(t, now_ns(cpu), keep, true);
}

void ChromeTrace::on_hcall(Cpu &cpu, const HcallTrace &h) {
  if (closed_ || cut_) return;
  if (!cur_) cur_ = &boot_track();
  Track &t = *cur_;
  uint64_t ns = std::max(now_ns(cpu), t.last_ns);
  // The call takes one instruction of guest time.
  uint64_t dur = std::max<uint64_t>(1, 1'000'000'000u / frequency_);
  t.last_ns = ns + dur;
  std::string name = h.name && std::strcmp(h.name, "unknown") != 0
                         ? std::string(h.name)
                         : fmt::format("hcall ta {:#x} fn {:#x}", h.trapnum, h.function);
  emit(head("X", t, ns) + fmt::format(",\"dur\":{},\"name\":{},\"cat\":\"hcall\",\"args\":{{\"status\":\"{}\"}}}}",
                                      ts(dur), json_string(name), hv::status_name(h.status)));
}

void ChromeTrace::on_stop(Cpu &cpu, const std::string &what, const std::string &message) {
  if (closed_) return;
  if (!cut_) {
    Track &t = cur_ ? *cur_ : boot_track();
    uint64_t ns = std::max(now_ns(cpu), t.last_ns);
    t.last_ns = ns;
    for (auto &[key, other] : tracks_) end_spans(other, &other == &t ? ns : other.last_ns, 0, true);
    emit(head("i", t, ns) + fmt::format(",\"s\":\"g\",\"name\":{},\"cat\":\"machine\",\"args\":{{\"message\":{}}}}}",
                                        json_string(what), json_string(message)));
  }
  close();
}

}  // namespace sun4v
