// sun4v-machine: boots a kernel ELF on the sun4v machine with the console on this terminal.
#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <unistd.h>
#include <csignal>
#include <cstdio>

#include "boot/boot_error.h"
#include "machine.h"

// The debugger stub serves the remote protocol on 127.0.0.1:port while it drives
// m.run_slice()/m.settle(), and returns the run's outcome.
#include "gdb/gdb_stub.h"

namespace {

int usage_error(const std::string &what) {
  std::fprintf(stderr, "sun4v-machine: %s\n", what.c_str());
  return sun4v::EXIT_USAGE;
}

}  // namespace

int main(int argc, char **argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a closed stdout must not kill the machine mid-run

  CLI::App app{
      "The sun4v machine: boots KERNEL.elf with its init images on this terminal's console.\n"
      "Exit status: 0 halted, exited, script done or left with Ctrl-A X; 2 bad usage or images;\n"
      "3 error state; 4 instruction budget exhausted; 5 script failure.",
      "sun4v-machine"};
  std::string kernel, mem = "256M", clock = "virtual", max_insns, input, script, trace, trace_file, trace_limit,
                      boot_args;
  std::vector<std::string> inits;
  bool dump_klog = false, gdb_wait = false;
  int gdb_port = 0;
  app.add_option("KERNEL.elf", kernel, "Kernel ELF image (ELF64, big-endian, SPARC V9)")->required()->type_name("");
  app.add_option("--init", inits,
                 "Init image, repeatable, in boot order; without @ADDR at the next 8 KiB-aligned real address after "
                 "the kernel and the images before it")
      ->type_name("NAME=PATH[@ADDR]");
  app.add_option("--mem", mem, "RAM size, with K, M or G suffix (default 256M, at real 0x10000000)")->type_name("SIZE");
  app.add_option("--clock", clock, "virtual: counters advance one per instruction (default); host: host time")
      ->check(CLI::IsMember({"virtual", "host"}))
      ->type_name("virtual|host");
  app.add_option("--max-insns", max_insns,
                 "Instruction budget (K, M, G: thousands, millions, billions); status 4 when it is used up")
      ->type_name("N");
  app.add_option("--boot-args", boot_args,
                 "The kernel's boot arguments, words parted by spaces (e.g. inject=50 makes every 50th "
                 "allocation that may fail fail)")
      ->type_name("TEXT");
  app.add_option("--input", input, "Console input from FILE, handed to the guest as it asks")->type_name("FILE");
  app.add_option("--script", script,
                 "Console script: lines 'expect TEXT' and 'send TEXT' (C escapes); status 0 once the last line is "
                 "done, 5 when an expect is unmet as the guest or the budget ends")
      ->type_name("FILE");
  app.add_option("--trace", trace, "Trace insn,trap,hcall,mmu (or all) to stderr, with kernel symbols")
      ->type_name("LIST");
  app.add_option("--trace-out", trace_file,
                 "Write a Chrome trace-event file (open it in Perfetto or chrome://tracing): a track per kernel "
                 "thread with its traps, interrupts, system calls and hypervisor calls")
      ->type_name("FILE.json");
  app.add_option("--trace-out-limit", trace_limit,
                 "Size limit of the --trace-out file, with K, M or G suffix "
                 "(default 256M); the trace is cut there, with a note in the file")
      ->type_name("SIZE");
  app.add_flag("--dump-klog", dump_klog, "At stop, print the kernel log (symbols klog, klog_start, klog_len)");
  app.add_option("--gdb", gdb_port, "Serve the GDB remote protocol on 127.0.0.1:PORT")
      ->check(CLI::Range(1, 65535))
      ->type_name("PORT");
  app.add_flag("--gdb-wait", gdb_wait, "With --gdb: wait for the debugger to attach before the first instruction");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp &e) {
    return app.exit(e);
  } catch (const CLI::ParseError &e) {
    std::string what = e.what();
    for (char &c : what)
      if (c == '\n') c = ' ';
    return usage_error(what + " (see --help)");
  }

  sun4v::MachineOptions o;
  try {
    o.kernel = kernel;
    for (const std::string &i : inits) o.inits.push_back(sun4v::parse_init_spec(i));
    o.mem_size = sun4v::parse_size(mem);
    o.clock = clock == "host" ? sun4v::ClockKind::Host : sun4v::ClockKind::Virtual;
    if (!max_insns.empty()) {
      o.max_insns = sun4v::parse_count(max_insns);
      if (o.max_insns == 0) throw sun4v::BootError("--max-insns: must be at least 1");
    }
    o.input_file = input;
    o.boot_args = boot_args;
    o.script_file = script;
    if (!trace.empty()) o.trace = sun4v::parse_trace_list(trace);
    o.trace_file = trace_file;
    if (!trace_limit.empty()) {
      if (trace_file.empty()) throw sun4v::BootError("--trace-out-limit needs --trace-out FILE.json");
      try {
        o.trace_file_limit = sun4v::parse_size(trace_limit);
      } catch (const sun4v::BootError &e) {
        throw sun4v::BootError(std::string("--trace-out-limit: ") + e.what());
      }
    }
    o.dump_klog = dump_klog;
    o.host_console = true;
    o.gdb_port = gdb_port;
    o.gdb_wait = gdb_wait;
    if (gdb_wait && !gdb_port) throw sun4v::BootError("--gdb-wait needs --gdb PORT");
  } catch (const sun4v::BootError &e) {
    return usage_error(e.what());
  }

  // Traces are many short lines: write them in blocks (the stream is flushed at the end).
  static char trace_buf[1 << 16];
  if (o.trace.any()) std::setvbuf(stderr, trace_buf, _IOFBF, sizeof trace_buf);

  try {
    sun4v::Machine machine(std::move(o));
    sun4v::Outcome r;
    if (machine.options().gdb_port)
      r = sun4v::gdb_serve(machine, machine.options().gdb_port, machine.options().gdb_wait);
    else r = machine.run();
    // On a terminal the last line starts on a line of its own even after a guest's unfinished one.
    bool mid_line = !machine.output().empty() && machine.output().back() != '\n' && isatty(1) && isatty(2);
    std::fprintf(stderr, "%ssun4v-machine: %s\n", mid_line ? "\r\n" : "", r.message.c_str());
    return r.status;
  } catch (const sun4v::BootError &e) {
    return usage_error(e.what());
  } catch (const std::exception &e) {
    return usage_error(std::string("cannot set up the machine: ") + e.what());
  }
}
