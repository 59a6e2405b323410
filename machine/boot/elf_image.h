// ELF64 big-endian SPARC V9 executables: validation and the loadable segments (libelf).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sun4v {

struct ElfSegment {
  uint64_t vaddr;
  uint64_t memsz;
  uint64_t filesz;
  uint64_t offset;  // in the file
  uint32_t flags;   // PF_X | PF_W | PF_R
};

struct ElfImage {
  std::string label;  // the path, for messages
  std::vector<uint8_t> bytes;
  uint64_t entry = 0;
  std::vector<ElfSegment> segments;  // PT_LOAD with p_memsz > 0, in file order
  uint64_t vaddr_end = 0;            // highest p_vaddr + p_memsz

  // Reads and checks an executable: ELF64, big-endian, EM_SPARCV9, ET_EXEC, program headers and
  // segment contents inside the file, p_filesz <= p_memsz, no address overflow, and e_entry
  // inside a loaded segment. Throws BootError with a one-line reason naming `label`.
  static ElfImage parse(std::vector<uint8_t> bytes, std::string label);
  // At most max_bytes are read: an image larger than RAM cannot be loaded anyway.
  static ElfImage read_file(const std::string &path, uint64_t max_bytes);
};

// A whole regular file of at most max_bytes, or BootError with a one-line reason. Devices, FIFOs
// and directories are refused without reading (or waiting for a writer).
std::vector<uint8_t> read_whole_file(const std::string &path, const std::string &what,
                                     uint64_t max_bytes = uint64_t{64} << 20);

}  // namespace sun4v
