// The loopback TCP port gdb connects to. A reader thread of its own accepts and reads, so that a
// connection or a Ctrl-C from gdb reaches a guest that is running.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace sun4v {

class GdbChannel {
 public:
  // Listens on 127.0.0.1:port (0: a free port the system picks, see port()). Throws BootError
  // with a one-line reason when the port cannot be had.
  explicit GdbChannel(uint16_t port);
  ~GdbChannel();
  GdbChannel(const GdbChannel &) = delete;
  GdbChannel &operator=(const GdbChannel &) = delete;

  uint16_t port() const { return port_; }

  // While armed (the guest runs), a new connection or a 0x03 from gdb calls on_wake on the reader
  // thread and marks the channel woken; disarm() returns whether that happened since arm().
  void arm(std::function<void()> on_wake);
  bool disarm();

  // Blocks until a connection is up (timeout_ms < 0: for ever). False on timeout.
  bool wait_connection(int timeout_ms);
  bool connected();
  // Bytes gdb has sent, waiting up to timeout_ms (< 0: for ever) for some. Empty with gone set
  // when the connection ended (gdb closed it); release() it then.
  std::string receive(int timeout_ms, bool &gone);
  void send(std::string_view bytes);
  // Closes the current connection; the reader thread takes the next one.
  void release();

 private:
  void reader();
  void serve_connection(int fd);

  uint16_t port_ = 0;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};  // written to stop the reader thread

  std::mutex mu_;
  std::condition_variable cv_;
  int conn_fd_ = -1;        // owned by the reader thread, closed only after release()
  bool peer_gone_ = false;  // the connection ended; waiting for release()
  bool released_ = false;
  uint64_t closed_count_ = 0;  // connections closed so far
  bool stopping_ = false;
  std::string inbox_;
  bool armed_ = false, woken_ = false;
  std::function<void()> on_wake_;

  std::thread thread_;
};

}  // namespace sun4v
