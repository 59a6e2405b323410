// The GDB stub of the sun4v machine: serves gdb's remote protocol on a loopback port while it
// drives the machine's run loop (Machine::run_slice and Machine::settle).
//
//   sun4v::Machine m(options);
//   sun4v::Outcome r = sun4v::gdb_serve(m, 1234, true);   // what `--gdb 1234 --gdb-wait` runs
//
// The guest stops for gdb on a breakpoint, after a single step, on Ctrl-C from gdb, on error
// state, on halt and when the instruction budget runs out; a guest that exits (MACH_EXIT) or a
// console that ends the run (Ctrl-A X, a finished script) ends the session. Without wait the
// guest runs from the start and stops when gdb connects. gdb's `kill` ends the machine; detaching
// (or gdb closing the connection) lets the guest run on, and gdb may connect again.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "gdb/gdb_channel.h"
#include "gdb/gdb_session.h"
#include "gdb/gdb_target.h"
#include "machine.h"

namespace sun4v {

class GdbStub : public GdbTarget {
 public:
  // Listens on 127.0.0.1:port (0: any free port, see port()); throws BootError when it cannot.
  GdbStub(Machine &machine, uint16_t port);
  ~GdbStub() override;
  uint16_t port() const { return channel_.port(); }
  // Whether the guest runs right now (readable from any thread).
  bool guest_running() const { return guest_running_.load(std::memory_order_acquire); }

  // Runs the machine to its end under the debugger. With wait, nothing runs before gdb attaches.
  Outcome run(bool wait);

  // GdbTarget, on the machine's processor (also usable without a connection, for tests).
  uint64_t read_register(unsigned n) override;
  bool write_register(unsigned n, uint64_t value) override;
  size_t read_memory(uint64_t addr, uint8_t *buf, size_t len) override;
  bool write_memory(uint64_t addr, const uint8_t *buf, size_t len) override;
  bool insert_breakpoint(GdbBreakKind kind, uint64_t addr) override;
  bool remove_breakpoint(GdbBreakKind kind, uint64_t addr) override;
  void resume(bool step) override;
  void interrupt() override;
  void kill() override;
  void detach() override;
  // monitor state: the machine's register dump (privileged registers, trap stack, last
  // instructions); monitor klog: the kernel log; anything else: the list.
  bool monitor(std::string_view command, std::string &output) override;

 private:
  void attach();
  void drop_session();
  void run_guest();
  void report_final(const Outcome &o);
  Outcome end(Outcome o);

  Machine &m_;
  GdbChannel channel_;
  std::unique_ptr<GdbSession> session_;
  std::map<uint64_t, unsigned> breakpoints_;  // address -> how many of gdb's breakpoints sit there
  bool step_ = false;
  bool killed_ = false;
  bool interrupted_ = false;
  std::atomic<bool> guest_running_{false};
};

// What `sun4v-machine --gdb PORT [--gdb-wait]` calls instead of Machine::run(): announces the
// port on stderr, serves gdb and returns the run's outcome. Throws BootError (bad port, port in
// use).
Outcome gdb_serve(Machine &machine, int port, bool wait_for_attach);

}  // namespace sun4v
