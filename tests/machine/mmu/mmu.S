! MMU snippets: %o0 = virtual address, %o1 = value; result in %o2.
.text
.macro OP name, insn
.globl \name
\name:
  \insn
  ba,a .
.endm
OP ldx_o0, "ldx [%o0], %o2"
OP stx_o0, "stx %o1, [%o0]"
OP casx_o0, "casx [%o0], %g0, %o2"
OP ldxa_aiup, "ldxa [%o0] 0x10, %o2"
OP ldxa_aius, "ldxa [%o0] 0x11, %o2"
OP ldxa_secondary, "ldxa [%o0] 0x81, %o2"
OP ldxa_real, "ldxa [%o0] 0x14, %o2"
OP ldxa_nucleus, "ldxa [%o0] 0x04, %o2"
.globl jmp_o0
jmp_o0:
  jmpl %o0, %g0
  nop
OP lduwa_real, "lduwa [%o0] 0x14, %o2"
OP lduwa_aius, "lduwa [%o0] 0x11, %o2"
OP lduwa_secondary, "lduwa [%o0] 0x81, %o2"
OP ldxa_scratch, "ldxa [%o0] 0x20, %o2"
OP ldxa_mmu, "ldxa [%o0] 0x21, %o2"
OP ldxa_hyper, "ldxa [%o0] 0x40, %o2"
OP ldxa_badasi, "ldxa [%o0] 0x90, %o2"
OP casxa_secondary, "casxa [%o0] 0x81, %g0, %o2"
OP ldtwa_secondary, "ldtwa [%o0] 0xe3, %o2"
