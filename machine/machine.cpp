// The sun4v machine: construction from options, the run loop, stop conditions and statuses.
#include "machine.h"

#include <arch/sun4v/countdown.h>
#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <new>

#include "boot/boot_error.h"
#include "boot/mach_desc.h"
#include "console/console.h"
#include "console/script.h"
#include "devices/countdown.h"
#include "devices/io_bus.h"
#include "hv/hypervisor.h"
#include "trace/chrome_trace.h"
#include "trace/disasm.h"
#include "trace/symbols.h"
#include "trace/tracer.h"

namespace sun4v {

namespace {

// Instructions between two looks at the host console (Ctrl-A X, echo flush): about 10 ms.
constexpr uint64_t kPollSlice = uint64_t{1} << 20;
constexpr uint64_t kMinMem = 8u << 20;  // the kernel's 4 MiB page lies at physmem_base + 4 MiB
constexpr uint64_t kMaxMem = uint64_t{64} << 30;
// Idle machine time a script waits for its next step before it fails.
constexpr uint64_t kScriptIdleSeconds = 60;
// Characters of an unmet expect that its failure message repeats.
constexpr size_t kEchoChars = 60;

std::string escape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c == '\\' || c == '"') out += {'\\', static_cast<char>(c)};
    else if (c < 0x20 || c >= 0x7f) out += fmt::format("\\x{:02x}", c);
    else out += static_cast<char>(c);
  }
  return out;
}

void append_utf8(std::string &out, uint32_t cp) {
  if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) cp = 0xfffd;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

}  // namespace

TraceFlags parse_trace_list(const std::string &list) {
  TraceFlags f;
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t comma = list.find(',', pos);
    std::string item = list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    if (item == "insn") f.insn = true;
    else if (item == "trap") f.trap = true;
    else if (item == "hcall") f.hcall = true;
    else if (item == "mmu") f.mmu = true;
    else if (item == "all") f.insn = f.trap = f.hcall = f.mmu = true;
    else throw BootError("--trace: unknown item '" + item + "' (insn, trap, hcall, mmu, all)");
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return f;
}

namespace {
uint64_t parse_scaled(const std::string &text, bool binary) {
  auto bad = [&]() {
    return BootError(std::string(binary ? "bad size '" : "bad count '") + text +
                     "' (a number with an optional K, M or G suffix)");
  };
  if (text.empty()) throw bad();
  size_t digits = 0;
  uint64_t v = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    unsigned d = static_cast<unsigned>(text[digits] - '0');
    if (v > (UINT64_MAX - d) / 10) throw bad();
    v = v * 10 + d;
    digits++;
  }
  if (digits == 0) throw bad();
  std::string suffix = text.substr(digits);
  uint64_t unit;
  if (suffix.empty()) unit = 1;
  else if (suffix == "K" || suffix == "k") unit = binary ? uint64_t{1} << 10 : 1000;
  else if (suffix == "M" || suffix == "m") unit = binary ? uint64_t{1} << 20 : 1000'000;
  else if (suffix == "G" || suffix == "g") unit = binary ? uint64_t{1} << 30 : 1000'000'000;
  else throw bad();
  if (v > UINT64_MAX / unit) throw bad();
  return v * unit;
}
}  // namespace

uint64_t parse_size(const std::string &text) { return parse_scaled(text, true); }
uint64_t parse_count(const std::string &text) { return parse_scaled(text, false); }

// ---- Construction ----

Machine::Machine(MachineOptions options) : opts_(std::move(options)) {
  const uint64_t base = opts_.mem_base, size = opts_.mem_size;
  if (size < kMinMem) throw BootError(fmt::format("--mem: at least {} MiB", kMinMem >> 20));
  if (size > kMaxMem) throw BootError(fmt::format("--mem: at most {} GiB", kMaxMem >> 30));
  if ((size | base) & (Ram::kPageSize - 1)) throw BootError("--mem: the size must be a multiple of 8 KiB");
  if (base + size < base) throw BootError("RAM would wrap around the real address space");
  if (opts_.frequency == 0) throw BootError("the clock frequency must not be 0");
  if (opts_.kernel.empty()) throw BootError("no kernel given");

  ElfImage kernel = ElfImage::read_file(opts_.kernel, size);
  if (!opts_.script_file.empty()) {
    std::vector<uint8_t> text = read_whole_file(opts_.script_file, "--script");
    try {
      script_ = parse_script(std::string_view(reinterpret_cast<const char *>(text.data()), text.size()));
    } catch (const std::invalid_argument &e) {
      throw BootError("--script " + opts_.script_file + ": " + e.what());
    }
  }
  std::vector<uint8_t> input;
  if (!opts_.input_file.empty()) input = read_whole_file(opts_.input_file, "--input");

  try {
    ram_ = std::make_unique<Ram>(base, size);
  } catch (const std::bad_alloc &) {
    throw BootError(fmt::format("cannot allocate {} MiB of RAM", size >> 20));
  }
  mmu_ = std::make_unique<Mmu>(*ram_);
  cpu_ = std::make_unique<Cpu>(*ram_, *mmu_, 0);
  console_ = std::make_unique<Console>();
  MachineDescriptionConfig mdc;
  mdc.cpus = 1;
  mdc.clock_frequency = opts_.frequency;
  mdc.mem_base = base;
  mdc.mem_size = size;
  hv_ = std::make_unique<Hypervisor>(*ram_, *console_, build_machine_description(mdc));
  cpu_->set_hypervisor(hv_.get());
  hv_->attach_cpu(*cpu_);

  // The devices, outside RAM.
  if (base < COUNTDOWN_BASE + COUNTDOWN_SIZE && COUNTDOWN_BASE < base + size)
    throw BootError(fmt::format("--mem: RAM would cover the countdown device's registers at {:#x}", COUNTDOWN_BASE));
  io_ = std::make_unique<IoBus>();
  uint64_t sysino = hv_->add_interrupt_source(COUNTDOWN_DEVHANDLE, COUNTDOWN_DEVINO);
  countdown_ = std::make_unique<Countdown>(
      COUNTDOWN_BASE, [hv = hv_.get(), sysino](bool asserted) { hv->set_interrupt_line(sysino, asserted); });
  io_->add(*countdown_);
  mmu_->set_io(io_.get());
  cpu_->set_io(io_.get());

  layout_ = load_boot_images(*ram_, kernel, opts_.inits);
  enter_kernel(*cpu_, *mmu_, *ram_, layout_, true);
  if (opts_.clock == ClockKind::Host) cpu_->set_host_clock(opts_.frequency);

  symbols_ = std::make_unique<Symbols>(Symbols::from_elf(kernel.bytes));
  disasm_ = std::make_unique<Disassembler>();
  TraceHooks *hooks = nullptr;
  if (opts_.trace.any() && opts_.trace_out) {
    tracer_ = std::make_unique<Tracer>(opts_.trace_out, *symbols_, *disasm_, opts_.trace.insn, opts_.trace.trap,
                                       opts_.trace.mmu);
    if (opts_.trace.insn || opts_.trace.trap || opts_.trace.mmu) hooks = tracer_.get();
  }
  if (!opts_.trace_file.empty()) {
    chrome_ = std::make_unique<ChromeTrace>(opts_.trace_file, opts_.trace_file_limit, opts_.frequency, *symbols_,
                                            kernel.bytes, *ram_);
    chrome_->on_cut = [this] {
      if (opts_.trace_out)
        fmt::print(opts_.trace_out, "trace-out: {} reached its size limit of {} bytes; later events are not recorded\n",
                   opts_.trace_file, opts_.trace_file_limit);
    };
    if (hooks) {
      tee_ = std::make_unique<TraceTee>(*hooks, *chrome_);
      hooks = tee_.get();
    } else {
      hooks = chrome_.get();
    }
  }
  if (hooks) cpu_->set_trace_hooks(hooks);
  if (chrome_ || (tracer_ && opts_.trace.hcall)) {
    hv_->on_call = [this](Cpu &c, const HcallTrace &t) {
      if (tracer_ && opts_.trace.hcall) tracer_->on_hcall(c, t);
      if (chrome_) chrome_->on_hcall(c, t);
    };
  }

  console_->feed(std::string_view(reinterpret_cast<const char *>(input.data()), input.size()));
  if (opts_.host_console) {
    console_->echo_to(1);
    console_->attach_host_input(0, opts_.input_file.empty() && opts_.script_file.empty());
  }
  console_->on_output = [this] { watch_output(); };
  console_->on_input_drained = [this] {
    if (script_pos_ == script_.size()) script_advance();
  };
  script_advance();
}

Machine::~Machine() {
  if (cpu_) {
    cpu_->set_trace_hooks(nullptr);
    cpu_->set_hypervisor(nullptr);
    cpu_->set_io(nullptr);
  }
  if (mmu_) mmu_->set_io(nullptr);
  if (chrome_) chrome_->close();
}

// ---- Console, awaited text and the script ----

void Machine::feed_input(std::string_view text) { console_->feed(text); }
std::string_view Machine::output() const { return console_->output(); }

std::string Machine::take_new_output() {
  uint64_t from = std::max(taken_, console_->output_base());
  taken_ = console_->output_size();
  return std::string(console_->output().substr(from - console_->output_base()));
}

namespace {
// Whether text ends at the newest output character, searching no earlier than cursor; moves the
// cursor past the match.
bool match_at_end(const Console &con, std::string_view text, uint64_t &cursor) {
  uint64_t end = con.output_size();
  if (end - con.output_base() < text.size() || end < cursor + text.size()) return false;
  std::string_view tail = con.output().substr(end - con.output_base() - text.size());
  if (tail != text) return false;
  cursor = end;
  return true;
}
// Whether text appears anywhere in the output at or after cursor.
bool match_anywhere(const Console &con, std::string_view text, uint64_t &cursor) {
  uint64_t from = std::max(cursor, con.output_base());
  size_t at = con.output().find(text, from - con.output_base());
  if (at == std::string_view::npos) return false;
  cursor = con.output_base() + at + text.size();
  return true;
}
}  // namespace

void Machine::watch_output() {
  if (awaiting_ && !awaited_seen_ && match_at_end(*console_, awaited_, await_cursor_)) {
    awaited_seen_ = true;
    cpu_->stop(StopReason::StopRequested);  // right after this instruction
  }
  if (script_pos_ < script_.size() && match_at_end(*console_, script_[script_pos_].text, script_cursor_)) {
    script_pos_++;
    script_advance();
  }
}

void Machine::script_advance() {
  if (script_.empty() || script_done_) return;
  script_idle_ticks_ = 0;
  while (script_pos_ < script_.size() && script_[script_pos_].kind == ScriptStep::Send) {
    console_->feed(script_[script_pos_].text);
    script_pos_++;
  }
  if (script_pos_ < script_.size() && match_anywhere(*console_, script_[script_pos_].text, script_cursor_)) {
    script_pos_++;
    script_advance();
    return;
  }
  // The last line is done once its text was seen, or, for a send, once the guest has read it all.
  if (script_pos_ == script_.size() && console_->input_pending() == 0) {
    script_done_ = true;
    cpu_->stop(StopReason::StopRequested);
  }
}

// ---- Running ----

void Machine::idle_leap() {
  uint64_t next = cpu_->next_timer_event();
  if (next == UINT64_MAX) return;
  uint64_t now = cpu_->tick();
  uint64_t delta = next > now ? next - now : 1;
  // Sleeps for the leap's host time, at most 10 ms: with the host clock that is the wait itself;
  // with the virtual clock on a terminal it keeps an idle guest from spinning the host processor
  // while a person types, and Ctrl-A X is still seen at once.
  auto pause = [&] {
    uint64_t ns = delta >= opts_.frequency ? 10'000'000 : delta * 1'000'000'000 / opts_.frequency;
    struct timespec ts {
      0, static_cast<long>(std::min<uint64_t>(ns, 10'000'000))
    };
    nanosleep(&ts, nullptr);
  };
  const uint64_t before = now;
  if (!cpu_->host_clock()) {
    if (console_->interactive()) pause();
    cpu_->advance_time(delta);  // fires the compares it reaches
  } else {
    pause();  // host clock: the counters follow host time, so the wait is the leap
  }
  if (script_waiting()) script_idle_ticks_ += cpu_->tick() - before;
}

StopReason Machine::run_slice(uint64_t n) {
  uint64_t start = cpu_->instret;
  uint64_t end = start + n < start ? UINT64_MAX : start + n;
  if (opts_.max_insns) end = std::min(end, opts_.max_insns);
  for (;;) {
    if (cpu_->instret >= end) return StopReason::Budget;
    uint64_t chunk = std::min(end - cpu_->instret, kPollSlice);
    StopReason r = cpu_->run(chunk);
    console_->poll();
    if (chrome_) chrome_->sync();  // a machine killed from outside leaves a whole trace
    if (console_->quit_requested()) return StopReason::StopRequested;
    if (r == StopReason::Idle) {
      if (cpu_->next_timer_event() == UINT64_MAX) {
        idle_forever_ = true;  // waits for an interrupt nothing can raise
        return StopReason::Halted;
      }
      idle_leap();
      if (script_waiting() && script_idle_ticks_ >= kScriptIdleSeconds * opts_.frequency) {
        script_stalled_ = true;
        return StopReason::StopRequested;
      }
      continue;
    }
    if (r != StopReason::Budget) return r;
  }
}

Outcome Machine::finish(Outcome::Kind kind, std::string message) {
  static const int status[] = {EXIT_OK, EXIT_OK, EXIT_ERROR_STATE, EXIT_BUDGET, EXIT_OK, EXIT_SCRIPT_FAILED, EXIT_OK};
  Outcome o{kind, status[kind], std::move(message), cpu_->exit_code()};
  final_ = o;
  console_->flush();
  if (chrome_) {
    static const char *const what[] = {"machine halted", "machine exited", "error state",     "budget exhausted",
                                       "script done",    "script failed",  "left by the user"};
    chrome_->on_stop(*cpu_, what[kind], o.message);
  }
  return o;
}

std::optional<Outcome> Machine::settle(StopReason r) {
  if (final_) return final_;
  const uint64_t n = cpu_->instret;
  auto script_failure = [&](const std::string &why) -> std::optional<Outcome> {
    if (script_.empty() || script_done_) return std::nullopt;
    const ScriptStep &s = script_[script_pos_];
    // A long expect is shown by its start only: the message stays one readable line.
    std::string shown = escape(std::string_view(s.text).substr(0, kEchoChars));
    if (s.text.size() > kEchoChars) shown += fmt::format("... ({} bytes)", s.text.size());
    return finish(Outcome::ScriptFailed,
                  fmt::format("script failed: line {}: expect \"{}\" not seen ({})", s.line, shown, why));
  };
  if (console_->quit_requested())
    return finish(Outcome::UserQuit, fmt::format("left by the user (Ctrl-A X) after {} instructions", n));
  switch (r) {
    case StopReason::Halted: {
      if (auto f = script_failure("the guest halted")) return f;
      return finish(Outcome::Halted, fmt::format("halted at {}{} after {} instructions", describe(cpu_->pc()),
                                                 idle_forever_ ? " waiting for an interrupt that cannot come" : "", n));
    }
    case StopReason::Exit:
      if (auto f = script_failure("the guest exited")) return f;
      return finish(Outcome::Exited,
                    fmt::format("guest exited with code {} after {} instructions", cpu_->exit_code(), n));
    case StopReason::ErrorState:
      return finish(Outcome::ErrorState,
                    fmt::format("error state: {} ({:#x}) at TL {}, pc {} after {} instructions",
                                trap_name(cpu_->error_trap()), cpu_->error_trap(), MAXPTL, describe(cpu_->pc()), n));
    case StopReason::Budget:
      if (opts_.max_insns && n >= opts_.max_insns) {
        if (auto f = script_failure(fmt::format("budget of {} instructions used up", opts_.max_insns))) return f;
        return finish(Outcome::Budget,
                      fmt::format("instruction budget of {} exhausted at {}", opts_.max_insns, describe(cpu_->pc())));
      }
      return std::nullopt;
    case StopReason::StopRequested:
      if (script_stalled_)
        if (auto f = script_failure(fmt::format("the guest idled for {} s of machine time", kScriptIdleSeconds)))
          return f;
      if (script_done_) return finish(Outcome::ScriptDone, fmt::format("script done after {} instructions", n));
      return std::nullopt;
    default: return std::nullopt;
  }
}

Outcome Machine::run() {
  while (!final_) settle(run_slice(UINT64_MAX));
  print_end_reports(*final_);
  return *final_;
}

void Machine::print_end_reports(const Outcome &o) {
  if (!opts_.trace_out) return;
  console_->flush();
  if (o.kind == Outcome::ErrorState) fmt::print(opts_.trace_out, "{}", state_dump());
  if (opts_.dump_klog) {
    auto log = kernel_log();
    if (!log) fmt::print(opts_.trace_out, "kernel log: the kernel has no klog, klog_start and klog_len symbols\n");
    else
      fmt::print(opts_.trace_out, "kernel log ({} bytes):\n{}{}", log->size(), *log,
                 log->empty() || log->back() == '\n' ? "" : "\n");
  }
  std::fflush(opts_.trace_out);
}

bool Machine::run_until_output(std::string_view text, uint64_t budget) {
  if (text.empty()) return true;
  awaited_ = std::string(text);
  awaited_seen_ = match_anywhere(*console_, awaited_, await_cursor_);
  awaiting_ = true;
  uint64_t end = cpu_->instret + budget < cpu_->instret ? UINT64_MAX : cpu_->instret + budget;
  while (!awaited_seen_ && !final_ && cpu_->instret < end) settle(run_slice(end - cpu_->instret));
  awaiting_ = false;
  return awaited_seen_;
}

// ---- Guest state ----

bool Machine::read_real(uint64_t ra, void *buf, size_t len) { return ram_->read_bytes(ra, buf, len); }

bool Machine::read_kernel(uint64_t va, void *buf, size_t len) {
  uint64_t ra = ram_->base() + va;
  return ra >= va && ram_->read_bytes(ra, buf, len);
}

std::optional<uint64_t> Machine::symbol(const std::string &name) const { return symbols_->address(name); }
std::string Machine::describe(uint64_t va) const { return symbols_->describe(va); }

std::optional<std::string> Machine::kernel_log() {
  const Symbols::Symbol *buf = symbols_->by_name("klog");
  const Symbols::Symbol *start = symbols_->by_name("klog_start");
  const Symbols::Symbol *len = symbols_->by_name("klog_len");
  if (!buf || !start || !len) return std::nullopt;
  auto read_uint = [&](const Symbols::Symbol *s) -> uint64_t {
    uint8_t b[8] = {};
    unsigned size = s->size == 4 ? 4 : 8;
    if (!read_kernel(s->addr, b, size)) return 0;
    uint64_t v = 0;
    for (unsigned i = 0; i < size; i++) v = v << 8 | b[i];
    return v;
  };
  uint64_t n = buf->size ? buf->size / 4 : 8192;
  if (n == 0) return std::string();
  uint64_t first = read_uint(start) % n, count = std::min(read_uint(len), n);
  std::string out;
  for (uint64_t i = 0; i < count; i++) {
    uint8_t b[4];
    if (!read_kernel(buf->addr + 4 * ((first + i) % n), b, 4)) break;
    append_utf8(out, uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3]);
  }
  return out;
}

std::string Machine::state_dump() { return sun4v::state_dump(*cpu_, *symbols_, *disasm_); }

}  // namespace sun4v
