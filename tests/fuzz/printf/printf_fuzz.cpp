// The formatted-output engine over any format string. Every argument is the same pointer to a
// page low in memory that holds a short string: it is a valid argument for every conversion (a
// number, a character, a string or a wide string, a small width or precision), so any format is
// safe to run. The output goes to a buffer of any size, to the console, and to a target that fails
// part-way; each must stay within its bounds and report what the engine promises.
#include <sys/mman.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "printf/console_stub.h"

#include <printf/printf_core.h>

// The kernel's output functions under the names the host build gives them (kernel_names.h is left
// out here so that this file keeps the C library's names).
int kernel_vsnprintf(char *str, size_t size, const char *fmt, va_list ap);
int kernel_vprintf(const char *fmt, va_list ap);

namespace {

// Each conversion takes at most three arguments (width, precision, value); the calls below pass
// more than the formats that are run can take.
constexpr size_t kMaxConversions = 10;
// A width or precision of a few million spaces is slow, not wrong: longer runs of digits are left
// out.
constexpr size_t kMaxDigits = 6;

const char *safe_argument() {
  static const char *page = [] {
    void *want = reinterpret_cast<void *>(0x1000);
    void *p = mmap(want, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED) std::abort();
    std::memcpy(p, "ab\xc3\xa9", 5);
    return static_cast<const char *>(p);
  }();
  return page;
}

#define ARGS8(a) a, a, a, a, a, a, a, a
#define ARGS32(a) ARGS8(a), ARGS8(a), ARGS8(a), ARGS8(a)

int run_vsnprintf(char *buf, size_t size, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int rc = kernel_vsnprintf(buf, size, fmt, ap);
  va_end(ap);
  return rc;
}

int run_vprintf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int rc = kernel_vprintf(fmt, ap);
  va_end(ap);
  return rc;
}

// A target that takes `budget` writes and fails the next one.
struct Failing {
  size_t budget;
  size_t writes;
  size_t total;
};

int failing_str(const char *, size_t size, void *data) {
  auto *f = static_cast<Failing *>(data);
  if (f->writes++ == f->budget) return -1;
  f->total += size;
  return static_cast<int>(size);
}

int failing_wstr(const wchar_t *, size_t size, void *data) {
  auto *f = static_cast<Failing *>(data);
  if (f->writes++ == f->budget) return -1;
  f->total += size / sizeof(wchar_t);
  return static_cast<int>(size / sizeof(wchar_t));
}

int run_core(Failing *f, const char *fmt, ...) {
  printf_spec_t ps = {failing_str, failing_wstr, f};
  va_list ap;
  va_start(ap, fmt);
  int rc = printf_core(fmt, &ps, ap);
  va_end(ap);
  return rc;
}

bool acceptable(const char *fmt) {
  size_t conversions = 0;
  size_t digits = 0;
  for (const char *p = fmt; *p; p++) {
    if (*p == '%' && ++conversions > kMaxConversions) return false;
    digits = (*p >= '0' && *p <= '9') ? digits + 1 : 0;
    if (digits > kMaxDigits) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const char *arg = safe_argument();
  // The first byte sizes the buffer, the second the failing target's budget; the rest is the
  // format.
  size_t buf_size = data[0];
  size_t budget = data[1];
  char *fmt = static_cast<char *>(std::malloc(size - 1));
  std::memcpy(fmt, data + 2, size - 2);
  fmt[size - 2] = 0;
  if (!acceptable(fmt)) {
    std::free(fmt);
    return 0;
  }

  // Exactly as large as said, so that a write past the end is seen.
  char *buf = static_cast<char *>(std::malloc(buf_size == 0 ? 1 : buf_size));
  int rc = run_vsnprintf(buf_size == 0 ? nullptr : buf, buf_size, fmt, ARGS32(arg));
  if (rc < 0) std::abort();
  if (buf_size > 0) {
    if (strnlen(buf, buf_size) == buf_size) std::abort();
  }
  std::free(buf);

  console_stub::reset();
  int printed = run_vprintf(fmt, ARGS32(arg));
  if (printed < 0 || static_cast<size_t>(printed) != console_stub::state.out.size()) std::abort();
  console_stub::reset();

  Failing f = {budget, 0, 0};
  int core = run_core(&f, fmt, ARGS32(arg));
  // A failure is reported as the negated amount written before it.
  if (f.writes > f.budget ? core != -static_cast<int>(f.total) : core != static_cast<int>(f.total)) std::abort();

  std::free(fmt);
  return 0;
}
