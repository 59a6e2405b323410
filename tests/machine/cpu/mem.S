! Memory snippets: %o0 = data address, %o1 = value or real address, results in %o2/%o3.
.text
.macro OP name, insn
.globl \name
\name:
  \insn
  ba,a .
.endm
.macro OP2 name, insn1, insn2
.globl \name
\name:
  \insn1
  \insn2
  ba,a .
.endm

OP ldsb, "ldsb [%o0], %o2"
OP ldub, "ldub [%o0], %o2"
OP ldsh, "ldsh [%o0], %o2"
OP lduh, "lduh [%o0], %o2"
OP ldsw, "ldsw [%o0], %o2"
OP lduw, "lduw [%o0], %o2"
OP ldx, "ldx [%o0], %o2"
OP ldx_off, "ldx [%o0 + 8], %o2"
OP ldd, "ldd [%o0], %o2"
OP stb, "stb %o1, [%o0 + 1]"
OP sth, "sth %o1, [%o0 + 2]"
OP stw, "stw %o1, [%o0 + 4]"
OP stx, "stx %o1, [%o0]"
OP2 std, "mov %o1, %o2", "std %o2, [%o0]"
OP casa_hit, "casa [%o0] 0x80, %o1, %o2"
OP casxa, "casxa [%o0] 0x80, %o1, %o2"
OP cas_impl, "cas [%o0], %o1, %o2"
OP ldstub, "ldstub [%o0], %o2"
OP swap, "swap [%o0], %o2"
OP lduwa_le, "lduwa [%o0] 0x88, %o2"
OP ldxa_le, "ldxa [%o0] 0x88, %o2"
OP stha_le, "stha %o1, [%o0] 0x88"
OP ldxa_real, "ldxa [%o1] 0x14, %o2"
OP ldxa_nucleus, "ldxa [%o0] 0x04, %o2"
OP ldtwa_quad, "ldtwa [%o0] 0x24, %o2"
OP2 scratch, "mov 0x18, %o4; stxa %o1, [%o4] 0x20", "ldxa [%o4] 0x20, %o2"
OP2 scratch_bad, "mov 0x20, %o4", "ldxa [%o4] 0x20, %o2"
OP2 ctxreg, "mov 0x10, %o4; stxa %o1, [%o4] 0x21", "ldxa [%o4] 0x21, %o2"
OP prefetch, "prefetch [%o0], 0"
OP membar, "membar #Sync"
OP lduh_mis, "lduh [%o0 + 1], %o2"
OP ldx_mis, "ldx [%o0 + 4], %o2"
OP stw_mis, "stw %o1, [%o0 + 2]"
OP ldd_mis, "ldd [%o0 + 4], %o2"
OP lddf_mis, "ldd [%o0 + 4], %f0"
OP stdf_mis, "std %f0, [%o0 + 4]"
OP casa_mis, "casa [%o1] 0x80, %o1, %o2"
OP ldxa_hyper, "ldxa [%o0] 0x40, %o2"
OP ldxa_badasi, "ldxa [%o0] 0x90, %o2"
OP stxa_nofault, "stxa %o1, [%o0] 0x82"
OP ldxa_real_bad, "ldxa [%o1] 0x14, %o2"
OP flush_self, "flush %o0"
! 32-bit address masking
.globl ldx_am
ldx_am:
  wrpr %g0, 0x1c, %pstate
  ldx [%o0], %o2
  ba,a .
! implicit little-endian accesses (PSTATE.CLE)
.globl lduw_cle
lduw_cle:
  wrpr %g0, 0x214, %pstate
  lduw [%o0], %o2
  ba,a .
! Loops that rewrite their own code, %o0 passes; %o1 holds "add %o2, 1, %o2" and grows by one
! (the next immediate) each pass, so pass k adds k when every rewrite is seen (%o2 = the sum).
! The delay slot of the loop's branch stores over the branch target:
.globl patch_target
patch_target:
  rd %pc, %g1
  add %g1, 16, %g1
  mov 0, %o2
  nop
1:
  add %o2, 1, %o2
  add %o1, 1, %o1
  subcc %o0, 1, %o0
  bne %icc, 1b
  stw %o1, [%g1]
  ba,a .
! The first instruction of the loop stores over the branch's delay slot, which ran the pass before:
.globl patch_slot
patch_slot:
  rd %pc, %g1
  add %g1, 32, %g1
  mov 0, %o2
  add %o1, -1, %o1
1:
  add %o1, 1, %o1
  stw %o1, [%g1]
  subcc %o0, 1, %o0
  bne %icc, 1b
  add %o2, 1, %o2
  ba,a .
