// Raw mode for the host terminal, restored at exit and on fatal signals.
#pragma once

namespace sun4v {

class RawTerminal {
 public:
  // Puts fd into raw mode (no echo, no line editing, no signals from keys; output still maps LF)
  // if it is a terminal; false otherwise. The previous mode is restored by restore(), at exit,
  // and when a terminating signal arrives (the signal is then re-raised).
  static bool enter(int fd);
  static void restore();
  static bool active();
};

}  // namespace sun4v
