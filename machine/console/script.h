// Console scripts: lines "expect TEXT" and "send TEXT" with C escapes, played against the output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sun4v {

struct ScriptStep {
  enum Kind { Expect, Send } kind;
  std::string text;  // escapes decoded
  unsigned line;     // 1-based line in the file
};

// Decodes C escapes: \n \r \t \a \b \f \v \e \\ \" \' \? \0-\377 (octal) \xHH. Throws
// std::invalid_argument on a bad escape.
std::string decode_c_escapes(std::string_view text);

// Parses a script. Blank lines and lines starting with '#' are skipped; the keyword is followed by
// one space and the text to the end of the line. Throws std::invalid_argument ("line N: ...").
std::vector<ScriptStep> parse_script(std::string_view source);

}  // namespace sun4v
