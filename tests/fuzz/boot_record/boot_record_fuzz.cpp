// The boot-information record as any loader could write it: the kernel takes at most its tables'
// worth of init tasks and memory zones, every name terminated, and makes only zones of whole frames
// inside the memory the record names.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <arch/boot/boot.h>
#include <config.h>
#include <mm/frame.h>

config_t config;
init_t init;
memmap_t memmap;
extern "C" uintptr_t physmem_base;
uintptr_t physmem_base;

namespace {

constexpr uint64_t kMaxPfn = UINT64_MAX >> FRAME_WIDTH;
size_t zones_made;

void check_name(const char *name) {
  if (std::memchr(name, 0, CONFIG_TASK_NAME_BUFLEN) == nullptr) std::abort();
}

}  // namespace

size_t zone_create(pfn_t start, size_t count, pfn_t confframe, zone_flags_t) {
  if (zones_made >= memmap.cnt) std::abort();
  const memzone_t &zone = memmap.zones[zones_made++];
  // The zone's frames lie inside the record's range, and its configuration frame inside the zone.
  if (count > 0) {
    if (start > kMaxPfn || count > kMaxPfn - start + 1) std::abort();
    uint64_t first = PFN2ADDR(start);
    uint64_t last = first + (count - 1) * uint64_t{FRAME_SIZE} + (FRAME_SIZE - 1);
    uint64_t end = zone.size > UINT64_MAX - zone.start ? UINT64_MAX : zone.start + zone.size - 1;
    if (zone.size == 0 || first < zone.start || last > end) std::abort();
    if (confframe < start || confframe - start >= count) std::abort();
  }
  return 0;
}

void frame_mark_unavailable(pfn_t, size_t) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The first eight bytes place RAM; the rest is the record, zero-filled past the input.
  uint64_t base = 0;
  for (size_t i = 0; i < 8 && i < size; i++) base = (base << 8) | data[i];
  size_t skip = size < 8 ? size : 8;
  bootinfo_t *record = static_cast<bootinfo_t *>(std::calloc(1, sizeof(bootinfo_t)));
  std::memcpy(record, data + skip, std::min(size - skip, sizeof(bootinfo_t)));

  bootinfo_read(record);
  if (init.cnt > INIT_TASKS_MAX || memmap.cnt > MEMMAP_ZONES_MAX) std::abort();
  for (size_t i = 0; i < init.cnt; i++) check_name(init.tasks[i].name);

  physmem_base = base & ~uint64_t{FRAME_SIZE - 1};
  config.cpu_active = 1;
  zones_made = 0;
  frame_arch_init();
  if (zones_made != memmap.cnt) std::abort();
  std::free(record);
  return 0;
}
