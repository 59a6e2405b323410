// The GDB remote serial protocol: framing, acks and the command set, over a GdbTarget.
#include "gdb/gdb_session.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace sun4v {

GdbTarget::~GdbTarget() = default;

namespace {

// Error replies: gdb shows only that the request failed; the numbers are errno values.
constexpr std::string_view kBadPacket = "E01";   // malformed or out-of-range arguments
constexpr std::string_view kBadAddress = "E0e";  // EFAULT: nothing mapped there
constexpr std::string_view kRefused = "E16";     // EINVAL: well-formed but not possible

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A whole field of 1 to 16 hex digits.
bool parse_hex(std::string_view s, uint64_t &v) {
  if (s.empty() || s.size() > 16) return false;
  v = 0;
  for (char c : s) {
    int d = hex_value(c);
    if (d < 0) return false;
    v = v << 4 | static_cast<uint64_t>(d);
  }
  return true;
}

bool parse_bytes(std::string_view hex, std::vector<uint8_t> &out) {
  if (hex.size() % 2) return false;
  out.resize(hex.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    int hi = hex_value(hex[2 * i]), lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

void append_hex(std::string &out, const uint8_t *p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
}

// A register value as gdb reads it: big-endian, the register's own width.
void append_reg(std::string &out, uint64_t v, unsigned size) {
  uint8_t b[8];
  for (unsigned i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(v >> (8 * (size - 1 - i)));
  append_hex(out, b, size);
}

uint64_t reg_from_bytes(const uint8_t *p, unsigned size) {
  uint64_t v = 0;
  for (unsigned i = 0; i < size; ++i) v = v << 8 | p[i];
  return v;
}

// "ADDR,LEN" (and what follows a ':' when the packet carries data).
bool parse_addr_len(std::string_view args, uint64_t &addr, uint64_t &len, std::string_view *data) {
  size_t colon = std::string_view::npos;
  if (data) {
    colon = args.find(':');
    if (colon == std::string_view::npos) return false;
    *data = args.substr(colon + 1);
    args = args.substr(0, colon);
  }
  size_t comma = args.find(',');
  if (comma == std::string_view::npos) return false;
  return parse_hex(args.substr(0, comma), addr) && parse_hex(args.substr(comma + 1), len);
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

GdbSession::GdbSession(GdbTarget &target, Sender send) : target_(target), send_(std::move(send)) {}

void GdbSession::receive(std::string_view bytes) {
  for (char c : bytes) {
    if (state_ == State::Ended) return;
    byte(c);
  }
}

void GdbSession::byte(char c) {
  switch (rx_) {
    case Rx::Idle:
      if (c == '$') {
        body_.clear();
        overflow_ = false;
        sum_ = 0;
        rx_ = Rx::Body;
      } else if (c == '-' && !no_ack_ && !last_sent_.empty()) {
        send_(last_sent_);
      } else if (c == '\x03' && state_ == State::Running) {
        target_.interrupt();
      }
      // '+' and line noise between packets need nothing.
      return;
    case Rx::Body:
      if (c == '#') {
        rx_ = Rx::Sum1;
      } else if (c == '$') {
        // gdb gave up on the packet and started another.
        body_.clear();
        overflow_ = false;
        sum_ = 0;
      } else {
        sum_ = (sum_ + static_cast<uint8_t>(c)) & 0xff;
        if (body_.size() < kPacketSize) body_ += c;
        else overflow_ = true;
      }
      return;
    case Rx::Sum1:
      sum_hi_ = c;
      rx_ = Rx::Sum2;
      return;
    case Rx::Sum2: {
      rx_ = Rx::Idle;
      int hi = hex_value(sum_hi_), lo = hex_value(c);
      if (hi < 0 || lo < 0 || static_cast<unsigned>(hi << 4 | lo) != sum_) {
        if (!no_ack_) send_("-");
        return;
      }
      if (!no_ack_) send_("+");
      if (overflow_) {
        reply(kBadPacket);
        return;
      }
      std::string body = std::move(body_);
      body_.clear();
      packet(body);
      return;
    }
  }
}

void GdbSession::packet(std::string_view body) {
  try {
    handle(body);
  } catch (const std::exception &) {
    // Only allocation can throw here; the request fails, the session goes on.
    if (state_ == State::Stopped) reply(kBadPacket);
  }
}

void GdbSession::send_packet(std::string_view body) {
  std::string p = "$";
  unsigned sum = 0;
  for (char c : body) {
    // '*' would read as run-length encoding, the others as framing.
    if (c == '$' || c == '#' || c == '}' || c == '*') {
      p += '}';
      sum += '}';
      c = static_cast<char>(c ^ 0x20);
    }
    p += c;
    sum += static_cast<uint8_t>(c);
  }
  static const char digits[] = "0123456789abcdef";
  p += '#';
  p += digits[(sum >> 4) & 15];
  p += digits[sum & 15];
  last_sent_ = p;
  send_(p);
}

void GdbSession::reply(std::string_view body) { send_packet(body); }

std::string GdbSession::stop_reply() const {
  static const char digits[] = "0123456789abcdef";
  std::string r;
  unsigned v = static_cast<unsigned>(last_stop_.exited ? last_stop_.exit_code : last_stop_.signal) & 0xff;
  r += last_stop_.exited ? 'W' : 'T';
  r += digits[v >> 4];
  r += digits[v & 15];
  if (!last_stop_.exited) r += "thread:1;";
  return r;
}

void GdbSession::stopped(const GdbStop &why) {
  if (state_ == State::Ended) return;
  last_stop_ = why;
  if (state_ != State::Running) return;  // reported when gdb asks ('?')
  if (!why.message.empty()) {
    std::string o = "O", text = why.message + "\n";
    append_hex(o, reinterpret_cast<const uint8_t *>(text.data()), text.size());
    send_packet(o);
  }
  state_ = why.exited ? State::Ended : State::Stopped;
  send_packet(stop_reply());
}

void GdbSession::handle(std::string_view body) {
  if (body.empty()) {
    reply("");
    return;
  }
  std::string_view args = body.substr(1);
  switch (body[0]) {
    case '?': reply(stop_reply()); return;
    case 'g': reply(read_registers()); return;
    case 'G': reply(write_registers(args)); return;
    case 'p': reply(read_register(args)); return;
    case 'P': reply(write_register(args)); return;
    case 'm': reply(read_memory(args)); return;
    case 'M': reply(write_memory(args, false)); return;
    case 'X': reply(write_memory(args, true)); return;
    case 'Z':
    case 'z': reply(breakpoint(body)); return;
    case 'c':
    case 's':
    case 'C':
    case 'S': resume(body); return;
    case 'H':  // one thread: every selection is it
    case 'T': reply("OK"); return;
    case 'k':
      state_ = State::Ended;
      killed_ = true;
      target_.kill();
      return;
    case 'D':
      reply("OK");
      state_ = State::Ended;
      detached_ = true;
      target_.detach();
      return;
    case 'q':
    case 'Q': reply(query(body)); return;
    case 'v': vpacket(body); return;
    default: reply(""); return;  // unsupported
  }
}

std::string GdbSession::read_registers() {
  std::string out;
  out.reserve(gdbreg::TOTAL_BYTES * 2);
  for (unsigned n = 0; n < gdbreg::COUNT; ++n) append_reg(out, target_.read_register(n), gdbreg::size(n));
  return out;
}

std::string GdbSession::write_registers(std::string_view hex) {
  std::vector<uint8_t> b;
  if (!parse_bytes(hex, b) || b.size() > gdbreg::TOTAL_BYTES) return std::string(kBadPacket);
  // A shorter packet sets the registers it covers completely.
  bool ok = true;
  for (unsigned n = 0; n < gdbreg::COUNT && gdbreg::offset(n + 1) <= b.size(); ++n)
    ok &= target_.write_register(n, reg_from_bytes(b.data() + gdbreg::offset(n), gdbreg::size(n)));
  return std::string(ok ? "OK" : kRefused);
}

std::string GdbSession::read_register(std::string_view args) {
  uint64_t n;
  if (!parse_hex(args, n) || n >= gdbreg::COUNT) return std::string(kBadPacket);
  std::string out;
  append_reg(out, target_.read_register(static_cast<unsigned>(n)), gdbreg::size(static_cast<unsigned>(n)));
  return out;
}

std::string GdbSession::write_register(std::string_view args) {
  size_t eq = args.find('=');
  uint64_t n;
  std::vector<uint8_t> b;
  if (eq == std::string_view::npos || !parse_hex(args.substr(0, eq), n) || n >= gdbreg::COUNT ||
      !parse_bytes(args.substr(eq + 1), b) || b.size() != gdbreg::size(static_cast<unsigned>(n)))
    return std::string(kBadPacket);
  unsigned r = static_cast<unsigned>(n);
  return std::string(target_.write_register(r, reg_from_bytes(b.data(), gdbreg::size(r))) ? "OK" : kRefused);
}

std::string GdbSession::read_memory(std::string_view args) {
  uint64_t addr, len;
  if (!parse_addr_len(args, addr, len, nullptr)) return std::string(kBadPacket);
  // A reply fits in one packet; gdb asks again for the rest of a shorter answer. The range
  // stops at the top of the address space rather than wrapping.
  len = std::min<uint64_t>(len, kPacketSize / 2);
  if (addr != 0) len = std::min<uint64_t>(len, 0 - addr);
  if (len == 0) return "";
  std::vector<uint8_t> buf(len);
  size_t got = std::min<size_t>(target_.read_memory(addr, buf.data(), buf.size()), buf.size());
  if (got == 0) return std::string(kBadAddress);
  std::string out;
  append_hex(out, buf.data(), got);
  return out;
}

std::string GdbSession::write_memory(std::string_view args, bool binary) {
  uint64_t addr, len;
  std::string_view data;
  if (!parse_addr_len(args, addr, len, &data)) return std::string(kBadPacket);
  std::vector<uint8_t> b;
  if (binary) {
    b.reserve(data.size());
    for (size_t i = 0; i < data.size(); ++i) {
      if (data[i] == '}') {
        if (++i == data.size()) return std::string(kBadPacket);
        b.push_back(static_cast<uint8_t>(data[i] ^ 0x20));
      } else {
        b.push_back(static_cast<uint8_t>(data[i]));
      }
    }
  } else if (!parse_bytes(data, b)) {
    return std::string(kBadPacket);
  }
  if (b.size() != len) return std::string(kBadPacket);
  if (len == 0) return "OK";  // gdb's probe for X support
  if (addr + len - 1 < addr) return std::string(kBadAddress);
  return std::string(target_.write_memory(addr, b.data(), b.size()) ? "OK" : kBadAddress);
}

std::string GdbSession::breakpoint(std::string_view body) {
  // Z<type>,<addr>,<kind>[;conditions]: software (0) and hardware (1) breakpoints only.
  if (body.size() < 2 || (body[1] != '0' && body[1] != '1')) return "";
  if (body.size() < 3 || body[2] != ',') return std::string(kBadPacket);
  std::string_view rest = body.substr(3);
  rest = rest.substr(0, rest.find(';'));
  uint64_t addr, kind;
  if (!parse_addr_len(rest, addr, kind, nullptr)) return std::string(kBadPacket);
  if (addr & 3) return std::string(kRefused);  // no instruction starts there
  GdbBreakKind k = body[1] == '0' ? GdbBreakKind::Software : GdbBreakKind::Hardware;
  bool ok = body[0] == 'Z' ? target_.insert_breakpoint(k, addr) : target_.remove_breakpoint(k, addr);
  return std::string(ok ? "OK" : kRefused);
}

void GdbSession::resume(std::string_view body) {
  // c[ADDR], s[ADDR], CSIG[;ADDR], SSIG[;ADDR]: the signal is meaningless to a machine.
  bool step = body[0] == 's' || body[0] == 'S';
  std::string_view addr_text = body.substr(1);
  if (body[0] == 'C' || body[0] == 'S') {
    size_t semi = addr_text.find(';');
    uint64_t sig;
    if (!parse_hex(addr_text.substr(0, semi), sig)) {
      reply(kBadPacket);
      return;
    }
    addr_text = semi == std::string_view::npos ? std::string_view() : addr_text.substr(semi + 1);
  }
  if (!addr_text.empty()) {
    uint64_t addr;
    if (!parse_hex(addr_text, addr)) {
      reply(kBadPacket);
      return;
    }
    target_.write_register(gdbreg::PC, addr);
    target_.write_register(gdbreg::NPC, addr + 4);
  }
  state_ = State::Running;
  target_.resume(step);
}

void GdbSession::vpacket(std::string_view body) {
  if (body == "vCont?") {
    reply("vCont;c;C;s;S");
    return;
  }
  if (starts_with(body, "vCont;")) {
    // The first action that applies to our one thread (no thread id, -1 or 1).
    std::string_view rest = body.substr(6);
    while (!rest.empty()) {
      size_t semi = rest.find(';');
      std::string_view action = rest.substr(0, semi);
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      size_t colon = action.find(':');
      std::string_view thread = colon == std::string_view::npos ? std::string_view() : action.substr(colon + 1);
      action = action.substr(0, colon);
      uint64_t tid = 1;
      if (!thread.empty() && thread != "-1" && !(parse_hex(thread, tid) && (tid == 1 || tid == 0))) continue;
      char a = action.empty() ? 0 : action[0];
      uint64_t sig;
      bool plain = (a == 'c' || a == 's') && action.size() == 1;
      if (!plain && !((a == 'C' || a == 'S') && parse_hex(action.substr(1), sig))) break;
      state_ = State::Running;
      target_.resume(a == 's' || a == 'S');
      return;
    }
    reply(kBadPacket);
    return;
  }
  if (starts_with(body, "vKill")) {
    reply("OK");
    state_ = State::Ended;
    killed_ = true;
    target_.kill();
    return;
  }
  reply("");  // vMustReplyEmpty and everything unsupported
}

std::string GdbSession::query(std::string_view body) {
  if (starts_with(body, "qSupported")) {
    static const char digits[] = "0123456789abcdef";
    std::string size;
    for (size_t v = kPacketSize; v; v >>= 4) size.insert(size.begin(), digits[v & 15]);
    return "PacketSize=" + size + ";QStartNoAckMode+";
  }
  if (body == "QStartNoAckMode") {
    // This packet's own '+' has gone out already.
    no_ack_ = true;
    return "OK";
  }
  if (starts_with(body, "qAttached")) return "1";  // quitting gdb detaches, the guest runs on
  if (body == "qC") return "QC1";
  if (body == "qfThreadInfo") return "m1";
  if (body == "qsThreadInfo") return "l";
  if (body == "qSymbol::") return "OK";
  if (starts_with(body, "qRcmd,")) {
    std::vector<uint8_t> b;
    if (!parse_bytes(body.substr(6), b)) return std::string(kBadPacket);
    std::string text;
    if (!target_.monitor(std::string_view(reinterpret_cast<const char *>(b.data()), b.size()), text)) return "";
    // The text goes out as console output, in pieces that fit a packet.
    constexpr size_t kPiece = (kPacketSize - 1) / 2;
    for (size_t at = 0; at < text.size(); at += kPiece) {
      std::string o = "O";
      append_hex(o, reinterpret_cast<const uint8_t *>(text.data()) + at, std::min(kPiece, text.size() - at));
      send_packet(o);
    }
    return "OK";
  }
  return "";
}

}  // namespace sun4v
