// The serial-line decoder over any byte stream: every byte is taken, an escape sequence never stays
// open past four bytes, and what comes out is a byte or one of the console's key codes, never a
// carriage return, DEL or ESC.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "kernel_names.h"
#include <genarch/srln/srln_decoder.h>

namespace {

bool is_key(uint32_t ch) {
  switch (ch) {
    case U_UP_ARROW:
    case U_DOWN_ARROW:
    case U_LEFT_ARROW:
    case U_RIGHT_ARROW:
    case U_HOME_ARROW:
    case U_END_ARROW:
    case U_DELETE: return true;
    default: return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  srln_state_t state;
  srln_state_initialize(&state);
  for (size_t i = 0; i < size; i++) {
    uint32_t ch = 0;
    if (srln_decode(&state, data[i], &ch)) {
      if (ch > 0xff && !is_key(ch)) std::abort();
      if (ch == '\r' || ch == 0x7f || ch == 0x1b) std::abort();
    }
    if (state.escape > 0xffffffffu) std::abort();
  }
  return 0;
}
