// Console scripts: parsing and escape decoding.
#include "console/script.h"

#include <cctype>
#include <stdexcept>

namespace sun4v {

std::string decode_c_escapes(std::string_view t) {
  std::string out;
  for (size_t i = 0; i < t.size(); i++) {
    char c = t[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i == t.size()) throw std::invalid_argument("backslash at end of text");
    c = t[i];
    switch (c) {
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'a': out.push_back('\a'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'v': out.push_back('\v'); break;
      case 'e': out.push_back('\x1b'); break;
      case '\\':
      case '"':
      case '\'':
      case '?': out.push_back(c); break;
      case 'x': {
        unsigned v = 0, n = 0;
        while (n < 2 && i + 1 < t.size() && std::isxdigit(static_cast<unsigned char>(t[i + 1]))) {
          char h = t[++i];
          v = v * 16 +
              static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (h | 0x20) - 'a' + 10);
          n++;
        }
        if (n == 0) throw std::invalid_argument("\\x without hex digits");
        out.push_back(static_cast<char>(v));
        break;
      }
      default:
        if (c >= '0' && c <= '7') {
          unsigned v = static_cast<unsigned>(c - '0'), n = 1;
          while (n < 3 && i + 1 < t.size() && t[i + 1] >= '0' && t[i + 1] <= '7') {
            v = v * 8 + static_cast<unsigned>(t[++i] - '0');
            n++;
          }
          if (v > 0xff) throw std::invalid_argument("octal escape above \\377");
          out.push_back(static_cast<char>(v));
        } else {
          throw std::invalid_argument(std::string("unknown escape \\") + c);
        }
    }
  }
  return out;
}

std::vector<ScriptStep> parse_script(std::string_view src) {
  std::vector<ScriptStep> steps;
  unsigned lineno = 0;
  while (!src.empty()) {
    size_t nl = src.find('\n');
    std::string_view line = src.substr(0, nl);
    src = nl == std::string_view::npos ? std::string_view{} : src.substr(nl + 1);
    lineno++;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    line.remove_prefix(first);
    auto fail = [&](const std::string &why) {
      throw std::invalid_argument("line " + std::to_string(lineno) + ": " + why);
    };
    ScriptStep step;
    step.line = lineno;
    std::string_view rest;
    if (line.substr(0, 6) == "expect" && (line.size() == 6 || line[6] == ' ')) {
      step.kind = ScriptStep::Expect;
      rest = line.size() > 7 ? line.substr(7) : std::string_view{};
    } else if (line.substr(0, 4) == "send" && (line.size() == 4 || line[4] == ' ')) {
      step.kind = ScriptStep::Send;
      rest = line.size() > 5 ? line.substr(5) : std::string_view{};
    } else {
      fail("expected 'expect TEXT' or 'send TEXT'");
    }
    try {
      step.text = decode_c_escapes(rest);
    } catch (const std::invalid_argument &e) {
      fail(e.what());
    }
    if (step.text.empty()) fail(step.kind == ScriptStep::Expect ? "expect without text" : "send without text");
    steps.push_back(std::move(step));
  }
  return steps;
}

}  // namespace sun4v
