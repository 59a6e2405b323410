// gdb-multiarch itself, in batch mode, against the machine: breakpoints, backtraces through
// register windows, registers, variables, single steps, continuing and kill, on a test guest
// built with debug information and on the kernel; and the sun4v-machine program's --gdb.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "gdb/gdb_stub.h"

extern char **environ;

namespace sun4v {
namespace {

bool exists(const std::string &path) { return access(path.c_str(), R_OK) == 0; }

std::string slurp(const std::string &path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string temp_path(const std::string &name) {
  return std::string(::testing::TempDir()) + "gdb_debug_" + std::to_string(getpid()) + "_" + name;
}

// Runs gdb in batch mode on the script (PORT replaced) with elf as its symbol file; its output.
std::string run_gdb(const std::string &elf, std::string script, uint16_t port) {
  for (size_t at; (at = script.find("PORT")) != std::string::npos;) script.replace(at, 4, std::to_string(port));
  std::string cmd_file = temp_path("script.gdb");
  std::ofstream(cmd_file) << "set pagination off\nset confirm off\nset width 0\n" << script;
  // The timeout only keeps a broken stub from hanging the suite.
  std::string cmd = "timeout 300 " GDB_MULTIARCH " -batch -nx -x " + cmd_file + " " + elf + " 2>&1";
  std::string out;
  if (FILE *p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  std::remove(cmd_file.c_str());
  return out;
}

// The value gdb printed after "name=" (printf "name=%#lx\n").
uint64_t printed(const std::string &out, const std::string &name, int nth = 0) {
  std::regex re("(?:^|[^a-z0-9_])" + name + "=(0x[0-9a-f]+|0)\\b");
  auto it = std::sregex_iterator(out.begin(), out.end(), re);
  for (int i = 0; i < nth && it != std::sregex_iterator(); ++i) ++it;
  if (it == std::sregex_iterator()) {
    ADD_FAILURE() << "no " << name << "= in gdb's output:\n" << out;
    return 0;
  }
  return std::stoull((*it)[1].str(), nullptr, 0);
}

bool has(const std::string &out, const std::string &pattern) { return std::regex_search(out, std::regex(pattern)); }

struct Debugged {
  std::unique_ptr<Machine> m;
  std::unique_ptr<GdbStub> stub;
  std::future<Outcome> run;
  explicit Debugged(const std::string &elf) {
    MachineOptions o;
    o.kernel = elf;
    o.trace_out = nullptr;
    o.max_insns = 4'000'000'000;  // ends a run that a failing test leaves behind
    m = std::make_unique<Machine>(o);
    stub = std::make_unique<GdbStub>(*m, 0);
    run = std::async(std::launch::async, [this] { return stub->run(true); });
  }
};

uint64_t read64(Machine &m, uint64_t va) {
  uint8_t b[8] = {};
  m.read_virtual(va, b, 8);
  uint64_t v = 0;
  for (uint8_t x : b) v = v << 8 | x;
  return v;
}

// The sessions of both guests: stop at a function, look around, step, go on to the next stop,
// and kill. The checks come after gdb has finished.
const char *kSession = R"(target remote 127.0.0.1:PORT
break FIRST
break SECOND
continue
bt
printf "var1=%#lx\n", (unsigned long)(VAR)
printf "npc=%#lx\n", $npc
printf "o0=%#lx\n", $o0
monitor state
stepi
printf "pc=%#lx\n", $pc
delete 1
continue
bt
printf "var2=%#lx\n", (unsigned long)(VAR)
printf "sp=%#lx\n", $sp
printf "pc=%#lx\n", $pc
kill
)";

std::string session(const char *first, const char *second, const char *var) {
  std::string s = kSession;
  for (auto [from, to] : {std::pair{"FIRST", first}, {"SECOND", second}, {"VAR", var}})
    for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, std::string(from).size(), to);
  return s;
}

TEST(GdbDebug, TestGuestWithDeepCallChain) {
  ASSERT_TRUE(exists(GDB_GUEST_ELF)) << GDB_GUEST_ELF << " was not built";
  Debugged d(GDB_GUEST_ELF);
  // guest_leaf(7) at the bottom of guest_middle(8..0): of the ten frames above it some are
  // spilled to the stack and some are still in the register windows. The second stop is the
  // leaf's second call (after the counter's update and the print loop's first rounds).
  std::string out = run_gdb(GDB_GUEST_ELF, session("guest_leaf", "guest_leaf", "guest_counter"), d.stub->port());
  Outcome r = d.run.get();

  EXPECT_TRUE(has(out, "Breakpoint 1, guest_leaf \\(x=7\\)")) << out;
  for (int depth = 0; depth <= 8; ++depth)
    EXPECT_TRUE(has(out, "#" + std::to_string(depth + 1) +
                             " +0x[0-9a-f]+ in guest_middle \\(depth=" + std::to_string(depth) + "\\)"))
        << "frame of depth " << depth << ":\n"
        << out;
  EXPECT_TRUE(has(out, "#10 +0x[0-9a-f]+ in guest_main \\(\\)")) << out;
  EXPECT_TRUE(has(out, "#11 +0x[0-9a-f]+ in _start \\(\\)")) << out;
  EXPECT_EQ(printed(out, "var1"), 0u);
  EXPECT_EQ(printed(out, "o0"), 7u);
  EXPECT_TRUE(has(out, "cansave \\d+ +canrestore \\d+")) << out;  // monitor state
  EXPECT_EQ(printed(out, "pc"), printed(out, "npc"));             // a step goes to npc
  EXPECT_EQ(printed(out, "var2"), 7u);                            // the first call has added its 7
  EXPECT_TRUE(has(out, "Breakpoint 2, guest_leaf \\(x=7\\)")) << out;
  EXPECT_TRUE(has(out, "\\[Inferior 1 \\(Remote target\\) killed\\]")) << out;

  // What gdb read is what the machine holds.
  EXPECT_EQ(r.kind, Outcome::UserQuit) << r.message;
  EXPECT_NE(r.message.find("killed by the debugger"), std::string::npos) << r.message;
  EXPECT_EQ(printed(out, "sp"), d.m->cpu().reg(14));
  EXPECT_EQ(printed(out, "pc", 1), d.m->cpu().pc());
  EXPECT_EQ(read64(*d.m, d.m->symbol("guest_counter").value()), 7u);
}

TEST(GdbDebug, WritesReachVariablesAndCallerFrames) {
  ASSERT_TRUE(exists(GDB_GUEST_ELF)) << GDB_GUEST_ELF << " was not built";
  Debugged d(GDB_GUEST_ELF);
  // Frame 2's window is still in the register file, frame 8's has been spilled to the stack.
  std::string out = run_gdb(GDB_GUEST_ELF,
                            "target remote 127.0.0.1:PORT\n"
                            "break guest_leaf\n"
                            "continue\n"
                            "set var guest_counter = 100\n"
                            "frame 2\n"
                            "set var depth = 99\n"
                            "frame 8\n"
                            "set var depth = 77\n"
                            "bt\n"
                            "kill\n",
                            d.stub->port());
  d.run.get();
  EXPECT_TRUE(has(out, "#2 +0x[0-9a-f]+ in guest_middle \\(depth=99\\)")) << out;
  EXPECT_TRUE(has(out, "#3 +0x[0-9a-f]+ in guest_middle \\(depth=2\\)")) << out;
  EXPECT_TRUE(has(out, "#8 +0x[0-9a-f]+ in guest_middle \\(depth=77\\)")) << out;
  EXPECT_EQ(read64(*d.m, d.m->symbol("guest_counter").value()), 100u);
  // The live window itself holds the new value: its %i0 is frame 2's depth.
  Cpu &c = d.m->cpu();
  EXPECT_EQ(c.window_reg((c.st.cwp + NWINDOWS - 1) % NWINDOWS, 24), 99u);
}

TEST(GdbDebug, KernelBootSequence) {
  ASSERT_TRUE(exists(KERNEL_ELF)) << KERNEL_ELF << " was not built";
  // The kernel gets as far as the two functions by itself.
  {
    MachineOptions o;
    o.kernel = KERNEL_ELF;
    o.trace_out = nullptr;
    Machine m(o);
    for (const char *f : {"version_print", "frame_init"}) {
      std::string name = f;
      auto at = m.symbol(name);
      if (!at) at = m.symbol("_Z" + std::to_string(name.size()) + name + "v");  // f() in C++
      ASSERT_TRUE(at) << "the kernel has no " << f;
      m.cpu().add_breakpoint(*at);
      StopReason why = m.run_slice(500'000'000);
      m.cpu().remove_breakpoint(*at);
      ASSERT_TRUE(why == StopReason::Break && m.cpu().pc() == *at)
          << "the kernel does not reach " << f << " (" << stop_reason_name(why) << " at " << m.describe(m.cpu().pc())
          << ")";
    }
  }
  Debugged d(KERNEL_ELF);
  std::string out = run_gdb(KERNEL_ELF, session("version_print", "frame_init", "config.cpu_count"), d.stub->port());
  Outcome r = d.run.get();

  EXPECT_TRUE(has(out, "Breakpoint 1, .*version_print")) << out;
  EXPECT_TRUE(has(out, "#1 +0x[0-9a-f]+ in main_bsp_separated_stack")) << out;
  EXPECT_EQ(printed(out, "var1"), 1u);  // set by main_bsp before the boot stack
  EXPECT_EQ(printed(out, "pc"), printed(out, "npc"));
  EXPECT_TRUE(has(out, "Breakpoint 2, .*frame_init")) << out;
  EXPECT_TRUE(has(out, "#0 +.*frame_init.*\n#1 +0x[0-9a-f]+ in main_bsp_separated_stack")) << out;
  EXPECT_EQ(printed(out, "var2"), 1u);
  EXPECT_NE(d.m->output().find("QUENTAR kernel"), std::string_view::npos) << d.m->output();  // printed in between
  EXPECT_TRUE(has(out, "\\[Inferior 1 \\(Remote target\\) killed\\]")) << out;
  EXPECT_EQ(r.kind, Outcome::UserQuit) << r.message;
  EXPECT_EQ(printed(out, "sp"), d.m->cpu().reg(14));
  EXPECT_EQ(printed(out, "pc", 1), d.m->cpu().pc());
}

// A free loopback port for the program to take (the kernel picks it; released just before).
uint16_t free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// Ctrl-C in gdb (SIGINT to it) stops a guest that runs for ever, and the session goes on.
TEST(GdbDebug, CtrlCInGdbStopsARunningGuest) {
  Debugged d(SPIN_ELF);
  std::string script = temp_path("ctrlc.gdb"), out_file = temp_path("ctrlc.out");
  std::ofstream(script) << "set pagination off\nset confirm off\n"
                        << "target remote 127.0.0.1:" << d.stub->port() << "\n"
                        << "continue\n"
                        << "printf \"l0=%#lx\\n\", $l0\n"
                        << "kill\n";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  const char *argv[] = {GDB_MULTIARCH, "-batch", "-nx", "-x", script.c_str(), SPIN_ELF, nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, GDB_MULTIARCH, &fa, nullptr, const_cast<char **>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  // Once the guest runs, gdb waits for it to stop: interrupt gdb as a user would.
  for (int i = 0; i < 60000 && !d.stub->guest_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  kill(pid, SIGINT);
  int status = -1;
  waitpid(pid, &status, 0);
  std::string out = slurp(out_file);
  Outcome r = d.run.get();
  EXPECT_TRUE(has(out, "received signal SIGINT")) << out;
  EXPECT_TRUE(has(out, "\\[Inferior 1 \\(Remote target\\) killed\\]")) << out;
  EXPECT_EQ(printed(out, "l0"), d.m->cpu().reg(16));
  EXPECT_GT(d.m->instructions(), 0u);
  EXPECT_EQ(r.kind, Outcome::UserQuit) << r.message;
  std::remove(script.c_str());
  std::remove(out_file.c_str());
}

TEST(GdbDebug, ProgramWaitsForGdbAndKillEndsIt) {
  ASSERT_TRUE(exists(GDB_GUEST_ELF)) << GDB_GUEST_ELF << " was not built";
  uint16_t port = free_port();
  std::string err = temp_path("machine.err"), port_arg = std::to_string(port);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const char *argv[] = {SUN4V_MACHINE, "--gdb", port_arg.c_str(), "--gdb-wait", GDB_GUEST_ELF, nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, SUN4V_MACHINE, &fa, nullptr, const_cast<char **>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  // Ready once it has announced the port (it listens before it says so).
  for (int i = 0; i < 3000 && slurp(err).find("gdb stub on") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_NE(slurp(err).find("127.0.0.1:" + port_arg + ", waiting for gdb to attach"), std::string::npos) << slurp(err);

  std::string out = run_gdb(GDB_GUEST_ELF,
                            "target remote 127.0.0.1:PORT\n"
                            "printf \"pc=%#lx\\n\", $pc\n"
                            "kill\n",
                            port);
  int status = -1;
  waitpid(pid, &status, 0);
  std::string elf = slurp(GDB_GUEST_ELF);
  uint64_t entry = 0;
  for (int i = 24; i < 32; ++i) entry = entry << 8 | static_cast<uint8_t>(elf[i]);  // e_entry
  EXPECT_EQ(printed(out, "pc"), entry) << out;                                      // nothing ran before gdb came
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(slurp(err).find("sun4v-machine: killed by the debugger after 0 instructions"), std::string::npos)
      << slurp(err);
  std::remove(err.c_str());
}

}  // namespace
}  // namespace sun4v
