// The machine's --script reader over any file: a script is refused with std::invalid_argument
// naming its line, or read into steps whose lines exist and ascend.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "console/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view source(reinterpret_cast<const char *>(data), size);
  size_t lines = 1;
  for (char c : source) lines += c == '\n';
  try {
    unsigned last = 0;
    for (const sun4v::ScriptStep &step : sun4v::parse_script(source)) {
      if (step.line <= last || step.line > lines) std::abort();
      if (step.kind != sun4v::ScriptStep::Expect && step.kind != sun4v::ScriptStep::Send) std::abort();
      if (step.text.empty()) std::abort();
      last = step.line;
    }
  } catch (const std::invalid_argument &e) {
    if (std::string(e.what()).rfind("line ", 0) != 0) std::abort();
  }
  // Escapes alone, as the reader decodes every text.
  try {
    (void)sun4v::decode_c_escapes(source);
  } catch (const std::invalid_argument &) {
  }
  return 0;
}
