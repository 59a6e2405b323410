// The loopback TCP port gdb connects to, with its reader thread.
#include "gdb/gdb_channel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "boot/boot_error.h"

namespace sun4v {

namespace {
constexpr size_t kMaxInbox = 1u << 20;
}  // namespace

GdbChannel::GdbChannel(uint16_t port) {
  auto fail = [&](const char *what) {
    int e = errno;
    if (listen_fd_ >= 0) close(listen_fd_);
    return BootError(std::string("--gdb: cannot ") + what + " 127.0.0.1:" + std::to_string(port) + ": " +
                     std::strerror(e));
  };
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw fail("open a socket for");
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from other hosts
  if (bind(listen_fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0) throw fail("listen on");
  if (listen(listen_fd_, 1) < 0) throw fail("listen on");
  socklen_t len = sizeof a;
  getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&a), &len);
  port_ = ntohs(a.sin_port);
  if (pipe2(wake_pipe_, O_CLOEXEC) < 0) throw fail("set up");
  thread_ = std::thread([this] { reader(); });
}

GdbChannel::~GdbChannel() {
  {
    std::lock_guard<std::mutex> g(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  char c = 0;
  ssize_t n = write(wake_pipe_[1], &c, 1);
  (void)n;
  thread_.join();
  close(listen_fd_);
  close(wake_pipe_[0]);
  close(wake_pipe_[1]);
}

void GdbChannel::reader() {
  for (;;) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // packets are small and awaited
    {
      std::lock_guard<std::mutex> g(mu_);
      conn_fd_ = fd;
      inbox_.clear();
      peer_gone_ = released_ = false;
      if (armed_ && !woken_) {
        woken_ = true;
        if (on_wake_) on_wake_();
      }
    }
    cv_.notify_all();
    serve_connection(fd);
    std::unique_lock<std::mutex> l(mu_);
    peer_gone_ = true;
    cv_.notify_all();
    // The main thread may still be writing to fd: it is closed only once released.
    cv_.wait(l, [&] { return released_ || stopping_; });
    close(fd);
    conn_fd_ = -1;
    closed_count_++;
    peer_gone_ = released_ = false;
    cv_.notify_all();
    if (stopping_) return;
  }
}

void GdbChannel::serve_connection(int fd) {
  char buf[4096];
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    if (!p[0].revents) continue;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    {
      std::lock_guard<std::mutex> g(mu_);
      if (released_) continue;  // drained to gdb's end, so that closing loses none of our replies
      // gdb sends nothing but 0x03 while the guest runs; a peer that floods is cut short
      // rather than let to fill the host's memory.
      size_t got = static_cast<size_t>(n);
      size_t room = inbox_.size() < kMaxInbox ? kMaxInbox - inbox_.size() : 0;
      inbox_.append(buf, std::min(got, room));
      // What is cut must not take a Ctrl-C with it: the session still has to see the interrupt.
      if (got > room && std::memchr(buf + room, 0x03, got - room) && (inbox_.empty() || inbox_.back() != '\x03'))
        inbox_.push_back('\x03');
      if (armed_ && !woken_ && std::memchr(buf, 0x03, static_cast<size_t>(n))) {
        woken_ = true;
        if (on_wake_) on_wake_();
      }
    }
    cv_.notify_all();
  }
}

void GdbChannel::arm(std::function<void()> on_wake) {
  std::lock_guard<std::mutex> g(mu_);
  on_wake_ = std::move(on_wake);
  armed_ = true;
  woken_ = false;
  // A Ctrl-C that came while the guest was not running (between the resume and this arming) is
  // already in the inbox, where the reader will not see it again: it stops the guest at once.
  if (inbox_.find('\x03') != std::string::npos) {
    woken_ = true;
    if (on_wake_) on_wake_();
  }
}

bool GdbChannel::disarm() {
  std::lock_guard<std::mutex> g(mu_);
  armed_ = false;
  bool w = woken_;
  woken_ = false;
  return w;
}

bool GdbChannel::wait_connection(int timeout_ms) {
  std::unique_lock<std::mutex> l(mu_);
  auto up = [&] { return conn_fd_ >= 0 && !released_; };
  if (timeout_ms < 0) cv_.wait(l, up);
  else cv_.wait_for(l, std::chrono::milliseconds(timeout_ms), up);
  return up();
}

bool GdbChannel::connected() {
  std::lock_guard<std::mutex> g(mu_);
  return conn_fd_ >= 0 && !released_;
}

std::string GdbChannel::receive(int timeout_ms, bool &gone) {
  std::unique_lock<std::mutex> l(mu_);
  auto ready = [&] { return !inbox_.empty() || peer_gone_ || conn_fd_ < 0 || released_; };
  if (timeout_ms < 0) cv_.wait(l, ready);
  else cv_.wait_for(l, std::chrono::milliseconds(timeout_ms), ready);
  std::string out;
  out.swap(inbox_);
  gone = out.empty() && (peer_gone_ || conn_fd_ < 0 || released_);
  return out;
}

void GdbChannel::send(std::string_view bytes) {
  int fd;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (conn_fd_ < 0 || released_ || peer_gone_) return;
    fd = conn_fd_;
  }
  // Only this thread releases the connection, so fd stays open while it writes.
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // gdb went away; the reader thread notices
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void GdbChannel::release() {
  std::unique_lock<std::mutex> l(mu_);
  if (conn_fd_ < 0) return;
  released_ = true;
  // Our end first, so that gdb reads the last reply and closes its own; then, if it does not,
  // the reader's wait is cut short.
  shutdown(conn_fd_, SHUT_WR);
  cv_.notify_all();
  // The reader may accept the next connection as soon as it has closed this one.
  const uint64_t gen = closed_count_;
  auto closed = [&] { return closed_count_ != gen || stopping_; };
  if (!cv_.wait_for(l, std::chrono::seconds(1), closed)) {
    shutdown(conn_fd_, SHUT_RDWR);
    cv_.wait(l, closed);
  }
}

}  // namespace sun4v
