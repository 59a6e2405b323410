// The sun4v machine: RAM, processor, MMU, hypervisor, console and clock tied together, with the
// run loop, stop conditions and exit statuses. The command line and the tests use this same API:
//
//   sun4v::MachineOptions o;
//   o.kernel = "build/out/kernel.elf";
//   o.inits.push_back(sun4v::parse_init_spec("init=build/out/init/init"));
//   sun4v::Machine m(o);                        // loads everything; throws BootError
//   m.feed_input("help\n");                     // console input, queued
//   bool seen = m.run_until_output("ok", 50'000'000);   // within an instruction budget
//   std::string out(m.output());                // everything the guest printed
//   sun4v::Outcome r = m.run();                 // to the end: halt, exit, error, budget, script
//   r.status; r.message;                        // exit status and the last line
//   m.cpu().reg(8); m.read_virtual(va, buf, n); m.symbols().address("klog");
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boot/boot_loader.h"
#include "cpu/cpu.h"

namespace sun4v {

class Console;
class Countdown;
class Hypervisor;
class IoBus;
class Symbols;
class Disassembler;
class Tracer;
class ChromeTrace;
class TraceTee;
struct ScriptStep;

// Exit statuses of the machine (and of the sun4v-machine program).
enum ExitStatus : int {
  EXIT_OK = 0,             // guest halted, exited (MACH_EXIT), script done, or left with Ctrl-A X
  EXIT_USAGE = 2,          // bad command line or bad images (one-line reason)
  EXIT_ERROR_STATE = 3,    // processor entered error state (register dump printed)
  EXIT_BUDGET = 4,         // --max-insns used up
  EXIT_SCRIPT_FAILED = 5,  // an expect of --script was unmet when the guest or the budget ended
};

enum class ClockKind { Virtual, Host };

struct TraceFlags {
  bool insn = false, trap = false, hcall = false, mmu = false;
  bool any() const { return insn || trap || hcall || mmu; }
};
// "insn,trap,hcall,mmu" (or "all"); throws BootError naming a bad item.
TraceFlags parse_trace_list(const std::string &list);
// "256M", "1G", "65536", "64K" (binary units); throws BootError.
uint64_t parse_size(const std::string &text);
// "1000000", "50M", "2G" (decimal units: K 10^3, M 10^6, G 10^9); throws BootError.
uint64_t parse_count(const std::string &text);

struct MachineOptions {
  std::string kernel;              // path of the kernel ELF
  std::vector<InitSpec> inits;     // boot order
  uint64_t mem_base = 0x10000000;  // physmem_base
  uint64_t mem_size = 256u << 20;
  ClockKind clock = ClockKind::Virtual;
  uint64_t frequency = 100'000'000;  // Hz, announced in the machine description
  uint64_t max_insns = 0;            // 0 = no budget
  std::string input_file;            // console input, queued at boot
  std::string script_file;           // expect/send script
  TraceFlags trace;
  std::FILE *trace_out = stderr;                    // traces, dumps and the kernel log dump
  std::string trace_file;                           // Chrome trace-event file (--trace-out), empty = none
  uint64_t trace_file_limit = uint64_t{256} << 20;  // bytes; the trace is cut there
  bool dump_klog = false;                           // run() prints the kernel log at the end
  bool host_console = false;                        // guest output to stdout, input from stdin (the CLI)
  int gdb_port = 0;                                 // 0 = no debugger; served by machine/gdb
  bool gdb_wait = false;
};

// How a run ended.
struct Outcome {
  enum Kind { Halted, Exited, ErrorState, Budget, ScriptDone, ScriptFailed, UserQuit } kind = Halted;
  int status = EXIT_OK;    // ExitStatus
  std::string message;     // the last line, e.g. "halted at main+0x10 after 1234 instructions"
  uint64_t exit_code = 0;  // MACH_EXIT argument
};

class Machine {
 public:
  // Loads the kernel and the init images, writes the boot record and the machine description,
  // and sets the entry state. Throws BootError (one line) on bad options or images.
  explicit Machine(MachineOptions options);
  ~Machine();
  Machine(const Machine &) = delete;
  Machine &operator=(const Machine &) = delete;

  // ---- Running ----
  // Runs to the end (halt, MACH_EXIT, error state, budget, script done or failed, Ctrl-A X).
  // With dump_klog the kernel log is printed to trace_out; on error state the dump is printed.
  Outcome run();
  // Runs until the guest's output (after the end of the previous match) contains text, at most
  // `budget` more instructions. False when the budget ran out or the guest stopped first (see
  // stopped()).
  bool run_until_output(std::string_view text, uint64_t budget);
  // Runs at most n instructions (idle leaps in between; only executed instructions count) and
  // returns why it stopped: Budget (the n were executed, or the machine's budget ran out),
  // Halted (also when idle with no timer armed: nothing can wake it), Exit, ErrorState, Break
  // (breakpoint or single step), StopRequested (awaited output seen, script done, Ctrl-A X, or
  // Cpu::request_stop from another thread).
  StopReason run_slice(uint64_t n);
  // Whether the guest can run on (no halt, exit, error state, quit, and budget left), and the
  // outcome once it cannot.
  std::optional<Outcome> stopped() const { return final_; }
  // Turns what run_slice returned into the final outcome when the run must end (halt, exit,
  // error state, machine budget, script done or failed, Ctrl-A X); nullopt when it can go on
  // (Break and StopRequested from a debugger, a slice's own budget). run() is a loop of
  // run_slice and settle; a debugger stub drives the same two.
  std::optional<Outcome> settle(StopReason r);

  // ---- Console ----
  void feed_input(std::string_view text);
  std::string_view output() const;  // everything printed so far (see Console for limits)
  std::string take_new_output();    // what was printed since the last call

  // ---- Guest state ----
  Cpu &cpu() { return *cpu_; }
  Mmu &mmu() { return *mmu_; }
  Ram &ram() { return *ram_; }
  Hypervisor &hypervisor() { return *hv_; }
  Console &console() { return *console_; }
  Countdown &countdown() { return *countdown_; }
  const Symbols &symbols() const { return *symbols_; }
  const BootLayout &layout() const { return layout_; }
  const MachineOptions &options() const { return opts_; }
  uint64_t instructions() const { return cpu_->instret; }
  // Through the current translation (Cpu::debug_read), or by real address.
  bool read_virtual(uint64_t va, void *buf, size_t len) { return cpu_->debug_read(va, buf, len); }
  bool read_real(uint64_t ra, void *buf, size_t len);
  // A kernel symbol's contents through the kernel's own mapping (real = physmem_base + va),
  // which works before the kernel has set up any translation.
  bool read_kernel(uint64_t va, void *buf, size_t len);
  std::optional<uint64_t> symbol(const std::string &name) const;
  std::string describe(uint64_t va) const;  // "symbol+0x10"

  // The kernel log (symbols klog, klog_start, klog_len) as UTF-8; nullopt when the kernel has
  // no such symbols.
  std::optional<std::string> kernel_log();
  // Registers, trap stack and the last instructions, disassembled with symbols.
  std::string state_dump();
  // What run() prints to trace_out at the end: the dump on error state, the kernel log with
  // dump_klog. For drivers of run_slice/settle (the debugger stub) that end a run themselves.
  void print_end_reports(const Outcome &o);

 private:
  void watch_output();
  void script_advance();
  Outcome finish(Outcome::Kind kind, std::string message);
  void idle_leap();

  MachineOptions opts_;
  std::unique_ptr<Ram> ram_;
  std::unique_ptr<Mmu> mmu_;
  std::unique_ptr<Cpu> cpu_;
  std::unique_ptr<Console> console_;
  std::unique_ptr<Hypervisor> hv_;
  std::unique_ptr<IoBus> io_;
  std::unique_ptr<Countdown> countdown_;
  std::unique_ptr<Symbols> symbols_;
  std::unique_ptr<Disassembler> disasm_;
  std::unique_ptr<Tracer> tracer_;
  std::unique_ptr<ChromeTrace> chrome_;
  std::unique_ptr<TraceTee> tee_;
  BootLayout layout_;

  std::vector<ScriptStep> script_;
  size_t script_pos_ = 0;
  bool script_done_ = false;
  uint64_t script_cursor_ = 0;  // absolute output offset where the current expect searches
  // Machine time the guest spent idle since the script last moved on; too much of it fails the
  // script, so that an unmet expect ends even without an instruction budget.
  uint64_t script_idle_ticks_ = 0;
  bool script_stalled_ = false;
  bool script_waiting() const { return !script_.empty() && !script_done_; }

  std::string awaited_;
  bool awaiting_ = false, awaited_seen_ = false;
  uint64_t await_cursor_ = 0;
  uint64_t taken_ = 0;  // take_new_output position

  std::optional<Outcome> final_;
  bool idle_forever_ = false;
};

}  // namespace sun4v
