// Symbols and source lines of the kernel ELF, for traces, dumps and the library API.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sun4v {

class Symbols {
 public:
  struct Symbol {
    uint64_t addr;
    uint64_t size;
    std::string name;  // demangled
    std::string raw;   // as in the symbol table
    bool func;
  };

  Symbols();
  ~Symbols();
  Symbols(Symbols &&) noexcept;
  Symbols &operator=(Symbols &&) noexcept;

  // Reads the symbol table (and DWARF line tables, when present) of an ELF image in memory. An
  // image without symbols gives an empty table.
  static Symbols from_elf(const std::vector<uint8_t> &bytes);

  // The symbol containing addr (or the closest one below it within 64 KiB when sizes are 0).
  const Symbol *find(uint64_t addr) const;
  // "name+0x10", or the bare hex address.
  std::string describe(uint64_t addr) const;
  // Address of a symbol by raw or demangled name.
  std::optional<uint64_t> address(const std::string &name) const;
  const Symbol *by_name(const std::string &name) const;
  // A function by its unqualified C++ name, whatever its parameters ("panic_common").
  const Symbol *function(const std::string &name) const;
  // "file.cpp:123" for an address, or empty.
  std::string source_line(uint64_t addr) const;
  size_t size() const { return syms_.size(); }

 private:
  std::vector<Symbol> syms_;  // sorted by address
  struct Lines;
  std::unique_ptr<Lines> lines_;
};

// Demangles a C++ name; other names come back unchanged.
std::string demangle(const std::string &name);

}  // namespace sun4v
