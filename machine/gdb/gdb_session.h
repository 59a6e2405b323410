// The GDB remote serial protocol over a byte stream: packet framing, checksums and acks, and the
// commands gdb sends, answered from a GdbTarget. Knows nothing about sockets or the machine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "gdb/gdb_target.h"

namespace sun4v {

class GdbSession {
 public:
  // Largest packet body accepted and announced (qSupported PacketSize).
  static constexpr size_t kPacketSize = 0x4000;

  enum class State {
    Stopped,  // the target waits; gdb's commands are answered
    Running,  // resumed; the next stop is reported through stopped()
    Ended,    // killed, detached or exited: nothing more is sent
  };

  using Sender = std::function<void(std::string_view)>;
  GdbSession(GdbTarget &target, Sender send);

  // Bytes from gdb, in any split. Never throws on malformed input.
  void receive(std::string_view bytes);
  // The target stopped after a resume (or is to be reported stopped): sends the stop reply.
  void stopped(const GdbStop &why);

  State state() const { return state_; }
  // How the session ended (valid once Ended).
  bool killed() const { return killed_; }
  bool detached() const { return detached_; }

 private:
  void byte(char c);
  void packet(std::string_view body);
  void handle(std::string_view body);
  void reply(std::string_view body);
  void send_packet(std::string_view body);
  std::string stop_reply() const;

  std::string read_registers();
  std::string write_registers(std::string_view hex);
  std::string read_register(std::string_view args);
  std::string write_register(std::string_view args);
  std::string read_memory(std::string_view args);
  std::string write_memory(std::string_view args, bool binary);
  std::string breakpoint(std::string_view body);
  std::string query(std::string_view body);
  void resume(std::string_view body);
  void vpacket(std::string_view body);

  GdbTarget &target_;
  Sender send_;
  State state_ = State::Stopped;
  bool killed_ = false, detached_ = false;
  bool no_ack_ = false;

  // Framing: outside a packet, in its body, or in the two checksum digits.
  enum class Rx { Idle, Body, Sum1, Sum2 } rx_ = Rx::Idle;
  std::string body_;
  bool overflow_ = false;
  unsigned sum_ = 0;
  char sum_hi_ = 0;
  std::string last_sent_;  // for a '-' from gdb

  GdbStop last_stop_{};
};

}  // namespace sun4v
