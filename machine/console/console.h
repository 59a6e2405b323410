// The machine's console: guest output recorded (and copied to the host), guest input queued.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace sun4v {

class Console {
 public:
  Console() = default;
  Console(const Console &) = delete;
  Console &operator=(const Console &) = delete;
  ~Console();

  // Guest side, served by the hypervisor's console calls.
  // Next input character; false when none is available now (the guest polls again later).
  bool getchar(uint8_t &c);
  void putchar(uint8_t c);

  // Host side.
  // Queues input for the guest; queued input comes before anything from the host's stdin.
  void feed(std::string_view text);
  // Reads the guest's input from fd as well. On a terminal: raw mode, and Ctrl-A X leaves the
  // machine (Ctrl-A A sends Ctrl-A). A pipe or file is read as the guest asks for characters.
  // With as_input false only the terminal's Ctrl-A X is watched (for --input and --script).
  void attach_host_input(int fd, bool as_input = true);
  // Copies guest output to fd (-1: keep it only in memory).
  void echo_to(int fd) { echo_fd_ = fd; }
  // Between run slices: reads what the terminal has (for Ctrl-A X) and flushes the echo.
  void poll();
  void flush();
  bool quit_requested() const { return quit_; }
  // Whether a person types at a terminal (as opposed to pipes, files and scripts).
  bool interactive() const { return host_tty_ && host_as_input_; }

  // Output so far. Very long runs keep the last part only: output() starts at absolute offset
  // output_base() of everything the guest wrote; output_size() is the absolute end.
  std::string_view output() const { return output_; }
  uint64_t output_base() const { return dropped_; }
  uint64_t output_size() const { return dropped_ + output_.size(); }
  size_t input_pending() const { return input_.size(); }

  // Called after every output character (the machine watches for awaited text there), and when
  // the guest has taken the last queued input character.
  std::function<void()> on_output;
  std::function<void()> on_input_drained;

  static constexpr size_t kMaxKeptOutput = 64u << 20;

 private:
  void read_host(bool for_guest);
  void take_terminal_byte(uint8_t b);

  std::string output_;
  uint64_t dropped_ = 0;
  std::string echo_buf_;
  int echo_fd_ = -1;
  std::deque<uint8_t> input_;
  std::deque<uint8_t> host_input_;  // from the host fd, after queued input
  int host_fd_ = -1;
  bool host_as_input_ = false;
  bool host_tty_ = false;
  bool host_eof_ = false;
  bool ctrl_a_ = false;
  bool quit_ = false;
};

}  // namespace sun4v
