// The machine on a terminal: raw mode while it runs, Ctrl-A X leaves, the mode comes back at exit
// and on signals.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace {

std::string guest(const char *name) { return std::string(SUN4V_GUEST_DIR) + "/" + name + ".elf"; }

class TerminalTest : public ::testing::Test {
 protected:
  void start(const std::string &kernel) {
    pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      execl(SUN4V_MACHINE_BIN, SUN4V_MACHINE_BIN, kernel.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
  }
  ~TerminalTest() override {
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
  }
  // Reads from the terminal until text has appeared (10 s at most; the machine is quick).
  bool read_until(const std::string &text) {
    for (int i = 0; i < 1000 && seen.find(text) == std::string::npos; i++) {
      struct pollfd p {
        master, POLLIN, 0
      };
      if (poll(&p, 1, 10) <= 0) continue;
      char buf[256];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      seen.append(buf, static_cast<size_t>(n));
    }
    return seen.find(text) != std::string::npos;
  }
  void type(const std::string &s) { ASSERT_EQ(write(master, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  bool raw() {
    struct termios t;
    EXPECT_EQ(tcgetattr(master, &t), 0);
    return !(t.c_lflag & (ICANON | ECHO | ISIG));
  }
  int wait_status() {
    int st = 0;
    waitpid(pid, &st, 0);
    pid = -1;
    return st;
  }
  pid_t pid = -1;
  int master = -1;
  std::string seen;
};

TEST_F(TerminalTest, RawWhileRunningAndCtrlAXLeaves) {
  start(guest("echo"));
  ASSERT_TRUE(read_until("> ")) << seen;
  EXPECT_TRUE(raw());
  type("hi\n");                                 // raw: bytes reach the guest as typed, no echo by the terminal
  ASSERT_TRUE(read_until("hi\r\n> ")) << seen;  // the terminal maps the guest's LF
  EXPECT_EQ(seen.find("hi\r\n> hi"), std::string::npos);
  type("\x01x");
  ASSERT_TRUE(read_until("left by the user")) << seen;
  int st = wait_status();
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_FALSE(raw());
}

TEST_F(TerminalTest, ModeRestoredOnSignal) {
  start(guest("spin"));
  for (int i = 0; i < 500 && !raw(); i++) usleep(10000);
  ASSERT_TRUE(raw());
  kill(pid, SIGTERM);
  int st = wait_status();
  ASSERT_TRUE(WIFSIGNALED(st));
  EXPECT_EQ(WTERMSIG(st), SIGTERM);
  EXPECT_FALSE(raw());
}

}  // namespace
