// The boot-information record: encoding.
#include "boot/boot_info.h"

#include <stdexcept>

namespace sun4v {

namespace {
void put64(std::vector<uint8_t> &out, uint64_t at, uint64_t v) {
  for (unsigned i = 0; i < 8; i++) out[at + i] = static_cast<uint8_t>(v >> (56 - 8 * i));
}
}  // namespace

std::vector<uint8_t> encode_boot_info(const BootInfo &info) {
  using namespace bootinfo;
  if (info.tasks.size() > MAX_TASKS) throw std::length_error("too many init images (at most 32)");
  if (info.zones.size() > MAX_ZONES) throw std::length_error("too many memory zones (at most 32)");
  std::vector<uint8_t> out(SIZE, 0);
  put64(out, TASK_COUNT, info.tasks.size());
  for (size_t i = 0; i < info.tasks.size(); i++) {
    const auto &t = info.tasks[i];
    if (t.name.size() >= NAME_SIZE) throw std::length_error("init image name '" + t.name + "' is longer than 31 bytes");
    uint64_t at = TASKS + i * TASK_SIZE;
    put64(out, at, t.addr);
    put64(out, at + 8, t.size);
    for (size_t c = 0; c < t.name.size(); c++) out[at + 16 + c] = static_cast<uint8_t>(t.name[c]);
  }
  put64(out, MEMORY_WORD, info.memory_word);
  put64(out, ZONE_COUNT, info.zones.size());
  for (size_t i = 0; i < info.zones.size(); i++) {
    put64(out, ZONES + i * ZONE_SIZE, info.zones[i].start);
    put64(out, ZONES + i * ZONE_SIZE + 8, info.zones[i].size);
  }
  return out;
}

}  // namespace sun4v
