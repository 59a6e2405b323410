// The kernel's ELF loader over any image, placed on a page boundary as the boot loader places
// images, both as a program and as the program loader: an accepted image gets areas that are page
// aligned, cover their segments, and come from segments whose file contents lie in the image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <abi/as.h>
#include <lib/elf.h>

namespace {

struct Area {
  uintptr_t base;
  size_t size;
  const elf_segment_header_t *segment;
};

std::vector<Area> areas;

uint64_t be(const void *field, size_t width) {
  const uint8_t *p = static_cast<const uint8_t *>(field);
  uint64_t v = 0;
  for (size_t i = 0; i < width; i++) v = (v << 8) | p[i];
  return v;
}

}  // namespace

bool elf_area_create(as_t *, unsigned int, uintptr_t base, size_t size, const elf_header_t *,
                     const elf_segment_header_t *segment) {
  areas.push_back({base, size, segment});
  return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Exactly `size` bytes, so that a read past the image is seen.
  void *mem = nullptr;
  if (posix_memalign(&mem, USPACE_PAGE_SIZE, size == 0 ? 1 : size) != 0) return 0;
  std::memcpy(mem, data, size);
  const auto *header = static_cast<const elf_header_t *>(mem);
  const uint8_t *image = static_cast<const uint8_t *>(mem);

  for (unsigned int flags : {ELD_F_NONE, ELD_F_LOADER}) {
    areas.clear();
    int rc = elf_load(header, size, nullptr, flags);
    if (rc < EE_OK || rc > EE_LOADER) std::abort();
    (void)elf_error(static_cast<unsigned int>(rc));
    if (rc != EE_OK) continue;
    (void)elf_entry(header);
    for (const Area &a : areas) {
      const uint8_t *seg = reinterpret_cast<const uint8_t *>(a.segment);
      if (seg < image || seg + sizeof(elf_segment_header_t) > image + size) std::abort();
      uint64_t offset = be(seg + 8, 8), vaddr = be(seg + 16, 8);
      uint64_t filesz = be(seg + 32, 8), memsz = be(seg + 40, 8);
      if (offset > size || filesz > size - offset || filesz > memsz) std::abort();
      if (a.base % USPACE_PAGE_SIZE != 0 || a.base > vaddr || vaddr - a.base >= USPACE_PAGE_SIZE) std::abort();
      // The area reaches the segment's end (modulo 2^64 for one that ends at the top).
      if (a.size != vaddr - a.base + memsz) std::abort();
    }
  }
  std::free(mem);
  return 0;
}
