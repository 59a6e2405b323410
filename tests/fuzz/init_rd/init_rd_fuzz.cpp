// The RAM-disk header over any image, placed on a page boundary as the boot loader places images:
// a disk is published only when its header is sound, and what is published lies inside the image.
// The kernel publishes one disk per boot; this file takes in the reader itself so that every input
// starts from a boot where none was published yet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "kernel_names.h"
#include "../../../kernel/generic/src/lib/rd.cpp"

// The host's allocator for the images (kernel_names.h gives these names to the kernel).
#undef free
#undef memcpy

namespace {

std::map<std::string, uint64_t> published;
size_t registered;
parea_t last;

}  // namespace

void ddi_parea_register(parea_t *parea) {
  registered++;
  last = *parea;
}

void sysinfo_set_item_val(const char *name, sysinfo_item_t **, uint64_t val) { published[name] = val; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  void *mem = nullptr;
  if (posix_memalign(&mem, RD_ALIGNMENT, size == 0 ? 1 : size) != 0) return 0;
  std::memcpy(mem, data, size);
  rd_registered = false;
  registered = 0;
  published.clear();

  int rc = init_rd(mem, size);
  if (rc != RE_OK) {
    if (registered != 0 || !published.empty()) std::abort();
  } else {
    uint64_t image = KA2PA(reinterpret_cast<uintptr_t>(mem));
    uint64_t hsize = published["rd.header_size"];
    uint64_t dsize = published["rd.size"];
    uint64_t pa = published["rd.address.physical"];
    if (registered != 1 || published["rd"] != 1 || hsize < sizeof(rd_header_t)) std::abort();
    if (hsize > size || dsize > size - hsize || pa != image + hsize) std::abort();
    if (last.pbase != pa || last.frames * RD_ALIGNMENT > dsize) std::abort();
  }
  std::free(mem);
  return 0;
}
