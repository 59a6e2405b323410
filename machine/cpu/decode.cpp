// The decoder: one instruction word to its handler record, by format and opcode.
#include "cpu/exec.h"

namespace sun4v {

void exec_illegal(Cpu &c, const Insn &) { c.trap(TT_ILLEGAL_INSTRUCTION); }
void exec_privileged_opcode(Cpu &c, const Insn &) { c.trap(TT_PRIVILEGED_OPCODE); }
void exec_fp_disabled_or_illegal(Cpu &c, const Insn &) {
  c.trap(c.fpu_enabled() ? TT_ILLEGAL_INSTRUCTION : TT_FP_DISABLED);
}

Insn decode(uint32_t w) {
  switch (f_op(w)) {
    case 0:
      if (f_op2(w) == 4) return decode_arith(w);
      if (f_op2(w) == 5 || f_op2(w) == 6) return decode_fp(w);
      return decode_branch(w);
    case 1: return decode_branch(w);
    case 2: {
      unsigned op3 = f_op3(w);
      if (op3 == 0x38 || op3 == 0x39) return decode_branch(w);
      if (op3 == 0x34 || op3 == 0x35) return decode_fp(w);
      if (op3 == 0x36) return Insn{exec_fp_disabled_or_illegal, 0, 0, 0, 0, 0};
      if (op3 == 0x37) return illegal_insn();
      if (op3 == 0x2c) {  // MOVcc on fcc needs the FPU
        if (!((w >> 18) & 1)) return decode_fp(w);
        return decode_arith(w);
      }
      if (op3 >= 0x28 && op3 != 0x2d && op3 != 0x2e && op3 != 0x2f) return decode_priv(w);
      return decode_arith(w);
    }
    default: {
      unsigned op3 = f_op3(w);
      if ((op3 >= 0x20 && op3 <= 0x27) || (op3 >= 0x30 && op3 <= 0x37 && op3 != 0x31 && op3 != 0x35))
        return decode_fp(w);
      return decode_mem(w);
    }
  }
}

}  // namespace sun4v
