// The boot-information record handed to the kernel: init-task images and the memory map.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sun4v {

// Big-endian layout, all fields 64-bit unless noted.
namespace bootinfo {
constexpr unsigned MAX_TASKS = 32;
constexpr unsigned MAX_ZONES = 32;
constexpr unsigned NAME_SIZE = 32;  // NUL-terminated UTF-8
constexpr uint64_t TASK_COUNT = 8;
constexpr uint64_t TASKS = 16;
constexpr uint64_t TASK_SIZE = 48;                               // addr, size, name[32]
constexpr uint64_t MEMORY_WORD = TASKS + MAX_TASKS * TASK_SIZE;  // 1552
constexpr uint64_t ZONE_COUNT = MEMORY_WORD + 8;                 // 1560
constexpr uint64_t ZONES = ZONE_COUNT + 8;                       // 1568
constexpr uint64_t ZONE_SIZE = 16;                               // start, size
constexpr uint64_t SIZE = ZONES + MAX_ZONES * ZONE_SIZE;         // 2080
static_assert(MEMORY_WORD == 1552 && ZONES == 1568 && SIZE == 2080);
}  // namespace bootinfo

struct BootInfo {
  struct Task {
    uint64_t addr;  // kernel (virtual) address of the image
    uint64_t size;
    std::string name;  // at most NAME_SIZE - 1 bytes
  };
  struct Zone {
    uint64_t start;  // physical (real) address
    uint64_t size;
  };
  std::vector<Task> tasks;
  uint64_t memory_word = 0;
  std::vector<Zone> zones;
};

// The record's bytes. Throws std::length_error when there are too many tasks or zones or a name
// does not fit.
std::vector<uint8_t> encode_boot_info(const BootInfo &info);

}  // namespace sun4v
