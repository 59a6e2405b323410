// Offsets of the kernel records' fields, read from the kernel ELF's debugging information, so that
// the machine can follow the kernel's threads without a copy of their layout.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sun4v {

class KernelLayout {
 public:
  // Finds the named members ("thread_t.name", "cpu_t.stack", ...) of structures defined in the
  // image's DWARF; an image without DWARF, or without one of them, leaves those unknown.
  static KernelLayout from_elf(const std::vector<uint8_t> &bytes, const std::vector<std::string> &members);

  // Byte offset of "struct.member" within its structure.
  std::optional<uint64_t> offset(const std::string &member) const;

 private:
  std::map<std::string, uint64_t> offsets_;
};

}  // namespace sun4v
