// SPARC V9 disassembly of single instruction words (Capstone).
#include "trace/disasm.h"

#include <capstone/capstone.h>

#include <cstdio>

namespace sun4v {

Disassembler::Disassembler() {
  csh h;
  if (cs_open(CS_ARCH_SPARC, static_cast<cs_mode>(CS_MODE_V9 | CS_MODE_BIG_ENDIAN), &h) == CS_ERR_OK) {
    handle_ = h;
    ok_ = true;
  }
}

Disassembler::~Disassembler() {
  if (ok_) {
    csh h = handle_;
    cs_close(&h);
  }
}

std::string Disassembler::disassemble(uint32_t word, uint64_t pc) const {
  uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                      static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
  if (ok_) {
    cs_insn *insn = nullptr;
    size_t n = cs_disasm(handle_, bytes, sizeof bytes, pc, 1, &insn);
    if (n == 1) {
      std::string s = insn->mnemonic;
      if (insn->op_str[0]) {
        s += ' ';
        s += insn->op_str;
      }
      cs_free(insn, n);
      return s;
    }
  }
  char buf[24];
  std::snprintf(buf, sizeof buf, ".word 0x%08x", word);
  return buf;
}

}  // namespace sun4v
