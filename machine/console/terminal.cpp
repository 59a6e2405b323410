// Raw mode for the host terminal, restored at exit and on fatal signals.
#include "console/terminal.h"

#include <termios.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <initializer_list>

namespace sun4v {

namespace {

int g_fd = -1;
struct termios g_saved;
volatile sig_atomic_t g_active = 0;

void restore_now() {
  if (g_active) {
    tcsetattr(g_fd, TCSAFLUSH, &g_saved);
    g_active = 0;
  }
}

void on_signal(int sig) {
  restore_now();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

bool RawTerminal::enter(int fd) {
  if (g_active) return true;
  if (!isatty(fd) || tcgetattr(fd, &g_saved) != 0) return false;
  struct termios raw = g_saved;
  cfmakeraw(&raw);
  // Output keeps its newline translation, so that traces and the machine's own lines on the same
  // terminal stay readable; a guest's CR LF only gains a harmless extra CR.
  raw.c_oflag |= OPOST | ONLCR;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  g_fd = fd;
  if (tcsetattr(fd, TCSAFLUSH, &raw) != 0) return false;
  g_active = 1;
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    std::atexit(restore_now);
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
      struct sigaction sa {};
      sa.sa_handler = on_signal;
      sigemptyset(&sa.sa_mask);
      sigaction(sig, &sa, nullptr);
    }
  }
  return true;
}

void RawTerminal::restore() { restore_now(); }

bool RawTerminal::active() { return g_active != 0; }

}  // namespace sun4v
