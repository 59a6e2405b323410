// Guest ELF images made in tests: ELF64 big-endian SPARC V9 executables with chosen segments
// and symbols, and the instruction words the tests need.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sun4v::test {

struct Segment {
  uint64_t vaddr;
  std::vector<uint8_t> data;  // file contents
  uint64_t memsz = 0;         // 0: data.size()
  uint32_t flags = 7;         // PF_R | PF_W | PF_X
};

struct Symbol {
  std::string name;
  uint64_t value;
  uint64_t size;
  bool func = false;
};

// A well-formed executable; tests break it afterwards where they need a malformed one.
std::vector<uint8_t> make_elf(uint64_t entry, const std::vector<Segment> &segments,
                              const std::vector<Symbol> &symbols = {});

// Offsets into make_elf's output, for breaking it on purpose.
constexpr size_t kPhoff = 64;  // program headers follow the ELF header
constexpr size_t kPhdrSize = 56;

std::vector<uint8_t> words_be(const std::vector<uint32_t> &words);
void write_file(const std::string &path, const std::vector<uint8_t> &bytes);
// A fresh, empty directory for one test's files.
std::string temp_dir(const std::string &tag);

}  // namespace sun4v::test
