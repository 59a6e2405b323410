// The machine's console: guest output recorded (and copied to the host), guest input queued.
#include "console/console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "console/terminal.h"

namespace sun4v {

Console::~Console() {
  flush();
  if (host_tty_) RawTerminal::restore();
}

void Console::feed(std::string_view text) { input_.insert(input_.end(), text.begin(), text.end()); }

void Console::attach_host_input(int fd, bool as_input) {
  host_fd_ = fd;
  host_as_input_ = as_input;
  host_tty_ = RawTerminal::enter(fd);
  if (!host_tty_ && !as_input) host_fd_ = -1;  // nothing to watch on a pipe that is not input
}

void Console::take_terminal_byte(uint8_t b) {
  if (ctrl_a_) {
    ctrl_a_ = false;
    if (b == 'x' || b == 'X') quit_ = true;
    else if ((b == 'a' || b == 'A' || b == 0x01) && host_as_input_) host_input_.push_back(0x01);
    return;
  }
  if (b == 0x01) {
    ctrl_a_ = true;
    return;
  }
  if (host_as_input_) host_input_.push_back(b);
}

void Console::read_host(bool for_guest) {
  if (host_fd_ < 0 || host_eof_) return;
  if (!host_tty_ && !for_guest) return;  // pipes and files are read only when the guest asks
  uint8_t buf[256];
  for (;;) {
    struct pollfd p {
      host_fd_, POLLIN, 0
    };
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP))) return;
    ssize_t n = read(host_fd_, buf, host_tty_ ? sizeof buf : 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
      host_eof_ = true;
      return;
    }
    for (ssize_t i = 0; i < n; i++) {
      if (host_tty_) take_terminal_byte(buf[i]);
      else host_input_.push_back(buf[i]);
    }
    if (!host_tty_) return;  // one byte per request: the rest stays in the pipe for later
  }
}

bool Console::getchar(uint8_t &c) {
  flush();  // a guest that reads has usually just prompted
  if (!input_.empty()) {
    c = input_.front();
    input_.pop_front();
    if (input_.empty() && on_input_drained) on_input_drained();
    return true;
  }
  if (host_input_.empty() && host_as_input_) read_host(true);
  if (host_input_.empty()) return false;
  c = host_input_.front();
  host_input_.pop_front();
  return true;
}

void Console::putchar(uint8_t c) {
  if (output_.size() >= kMaxKeptOutput) {
    size_t drop = output_.size() / 2;
    output_.erase(0, drop);
    dropped_ += drop;
  }
  output_.push_back(static_cast<char>(c));
  if (echo_fd_ >= 0) {
    echo_buf_.push_back(static_cast<char>(c));
    if (echo_buf_.size() >= 4096) flush();
  }
  if (on_output) on_output();
}

void Console::poll() {
  read_host(false);
  flush();
}

void Console::flush() {
  size_t done = 0;
  while (echo_fd_ >= 0 && done < echo_buf_.size()) {
    ssize_t n = write(echo_fd_, echo_buf_.data() + done, echo_buf_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a closed stdout loses the copy, not the machine
    done += static_cast<size_t>(n);
  }
  echo_buf_.clear();
}

}  // namespace sun4v
