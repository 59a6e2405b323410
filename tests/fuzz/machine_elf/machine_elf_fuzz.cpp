// The machine's ELF loader over any file: an image is refused with a BootError (a one-line
// reason), or accepted with segments that lie inside the file and an entry point inside one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "boot/boot_error.h"
#include "boot/elf_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  sun4v::ElfImage image;
  try {
    image = sun4v::ElfImage::parse(std::move(bytes), "fuzz.elf");
  } catch (const sun4v::BootError &e) {
    std::string reason = e.what();
    if (reason.empty() || reason.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  bool entry_inside = false;
  for (const sun4v::ElfSegment &s : image.segments) {
    if (s.filesz > s.memsz || s.offset > size || s.filesz > size - s.offset) std::abort();
    if (s.memsz == 0 || s.vaddr + (s.memsz - 1) < s.vaddr || s.vaddr + s.memsz > image.vaddr_end) std::abort();
    if (image.entry >= s.vaddr && image.entry - s.vaddr < s.memsz) entry_inside = true;
  }
  if (!entry_inside) std::abort();
  return 0;
}
