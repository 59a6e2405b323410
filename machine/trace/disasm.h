// SPARC V9 disassembly of single instruction words (Capstone).
#pragma once

#include <cstdint>
#include <string>

namespace sun4v {

class Disassembler {
 public:
  Disassembler();
  ~Disassembler();
  Disassembler(const Disassembler &) = delete;
  Disassembler &operator=(const Disassembler &) = delete;
  // "mnemonic operands", or ".word 0x..." for what Capstone does not decode.
  std::string disassemble(uint32_t word, uint64_t pc) const;

 private:
  size_t handle_ = 0;
  bool ok_ = false;
};

}  // namespace sun4v
