// The loader's ustar reader over any archive, exactly as long as the input so that a read past it
// is seen: every entry it hands out lies inside the archive with a terminated name, the walk
// moves forward a whole number of blocks and ends, and a name the walk found is found again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <user/ustar.h>

namespace {

bool inside(const uint8_t *archive, size_t length, const ustar_entry_t &e) {
  uintptr_t begin = reinterpret_cast<uintptr_t>(archive);
  uintptr_t data = reinterpret_cast<uintptr_t>(e.data);
  return data >= begin + USTAR_BLOCK && data <= begin + length && e.size <= begin + length - data;
}

bool known(ustar_result_t rc) {
  return rc == USTAR_OK || rc == USTAR_END || rc == USTAR_NOT_FOUND || rc == USTAR_BAD_HEADER ||
         rc == USTAR_BAD_CHECKSUM || rc == USTAR_TRUNCATED;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  const uint8_t *archive = copy.data();

  struct Found {
    size_t header;
    ustar_entry_t entry;
  };
  std::vector<Found> files;
  size_t off = 0;
  ustar_result_t rc;
  for (;;) {
    size_t before = off;
    ustar_entry_t e;
    std::memset(&e, 0x5a, sizeof(e));
    rc = ustar_next(archive, size, &off, &e);
    if (!known(rc) || rc == USTAR_NOT_FOUND) std::abort();
    if (rc != USTAR_OK) {
      // A refusal leaves the position where it was.
      if (off != before) std::abort();
      break;
    }
    if (off <= before || (off - before) % USTAR_BLOCK != 0) std::abort();
    if (std::memchr(e.name, 0, sizeof(e.name)) == nullptr || !inside(archive, size, e)) std::abort();
    if (e.data != archive + before + USTAR_BLOCK) std::abort();
    // Every byte of the entry can be read.
    volatile uint8_t sum = 0;
    for (uint64_t i = 0; i < e.size; i++) sum = static_cast<uint8_t>(sum + e.data[i]);
    (void)sum;
    if (e.type == '0' || e.type == 0) files.push_back({before, e});
  }

  // The first regular file of each name is what a look-up finds; past a broken header the
  // look-up stops with the same answer the walk had.
  for (const Found &f : files) {
    ustar_entry_t e;
    if (ustar_find(archive, size, f.entry.name, &e) != USTAR_OK) std::abort();
    if (!inside(archive, size, e) || e.data > f.entry.data) std::abort();
    if (std::strcmp(e.name, f.entry.name) != 0) std::abort();
  }
  // A name no packer writes: unless a header carries it, the look-up walks to where the walk
  // ended.
  static const char kOdd[] = "\x01no such name";
  ustar_entry_t e;
  ustar_result_t miss = ustar_find(archive, size, kOdd, &e);
  if (miss == USTAR_OK) {
    if (std::strcmp(e.name, kOdd) != 0 || !inside(archive, size, e)) std::abort();
  } else if (miss != (rc == USTAR_END ? USTAR_NOT_FOUND : rc)) {
    std::abort();
  }
  if (ustar_error(miss) == nullptr) std::abort();
  return 0;
}
