// Guest RAM: allocation, bulk copies and the decoded-code page marks.
#include "mem/ram.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>

namespace sun4v {

Ram::Ram(uint64_t base, uint64_t size) : base_(base), size_(size) {
  // Anonymous mapping: untouched guest pages cost no host memory and read as zero.
  void *p =
      size ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0) : nullptr;
  if (p == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<uint8_t *>(p);
  code_.assign((size + kPageSize - 1) / kPageSize + 1, 0);
}

Ram::~Ram() {
  if (data_) munmap(data_, size_);
}

bool Ram::read_bytes(uint64_t ra, void *buf, uint64_t len) {
  if (len == 0) return true;
  uint8_t *p = ptr(ra, len);
  if (!p) return false;
  std::memcpy(buf, p, len);
  return true;
}

bool Ram::write_bytes(uint64_t ra, const void *buf, uint64_t len) {
  if (len == 0) return true;
  uint8_t *p = ptr(ra, len);
  if (!p) return false;
  std::memcpy(p, buf, len);
  note_write(ra, len);
  return true;
}

void Ram::mark_code_page(uint64_t ra) {
  uint8_t &m = code_[(ra - base_) >> kPageShift];
  if (m++) return;
  for (auto *l : listeners_) l->code_page_marked(ra & ~(kPageSize - 1));
}

void Ram::notify_code_write(uint64_t ra, uint64_t len) {
  for (auto *l : listeners_) l->code_written(ra, len);
}

void Ram::remove_listener(CodeWriteListener *l) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end());
}

}  // namespace sun4v
