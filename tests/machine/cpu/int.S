! Integer snippets: inputs %o0, %o1 (and %y), result in %o2, condition codes in %o3.
.text
.macro OP name, insn
.globl \name
\name:
  \insn
  rd %ccr, %o3
  ba,a .
.endm

OP add, "add %o0, %o1, %o2"
OP addcc, "addcc %o0, %o1, %o2"
OP addcc_imm, "addcc %o0, -1, %o2"
OP subcc, "subcc %o0, %o1, %o2"
OP andcc, "andcc %o0, %o1, %o2"
OP andncc, "andncc %o0, %o1, %o2"
OP orcc, "orcc %o0, %o1, %o2"
OP orn, "orn %o0, %o1, %o2"
OP xorcc, "xorcc %o0, %o1, %o2"
OP xnor, "xnor %o0, %o1, %o2"
OP sll, "sll %o0, %o1, %o2"
OP srl, "srl %o0, %o1, %o2"
OP sra, "sra %o0, %o1, %o2"
OP sllx, "sllx %o0, %o1, %o2"
OP srlx, "srlx %o0, %o1, %o2"
OP srax, "srax %o0, %o1, %o2"
OP srl_imm, "srl %o0, 4, %o2"
OP sllx_imm, "sllx %o0, 63, %o2"
OP umul, "umul %o0, %o1, %o2"
OP smulcc, "smulcc %o0, %o1, %o2"
OP udiv, "udiv %o0, %o1, %o2"
OP udivcc, "udivcc %o0, %o1, %o2"
OP sdiv, "sdiv %o0, %o1, %o2"
OP sdivcc, "sdivcc %o0, %o1, %o2"
OP mulx, "mulx %o0, %o1, %o2"
OP udivx, "udivx %o0, %o1, %o2"
OP sdivx, "sdivx %o0, %o1, %o2"
OP popc, "popc %o0, %o2"
OP taddcc, "taddcc %o0, %o1, %o2"
OP tsubcc, "tsubcc %o0, %o1, %o2"
OP taddcctv, "taddcctv %o0, %o1, %o2"
OP sethi, "sethi %hi(0xfffffc00), %o2"
! %g0 as an operand, where the register form can run as the immediate one
OP mov_g0, "or %g0, %o1, %o2"
OP add_g0, "add %o0, %g0, %o2"
OP xor_from_g0, "xor %g0, %o1, %o2"
OP sub_from_g0, "sub %g0, %o1, %o2"
OP subcc_g0, "subcc %o0, %g0, %o2"

! carry in: C set by 0 - 1 first
.globl addc
addc:
  subcc %g0, 1, %g0
  addc %o0, %o1, %o2
  rd %ccr, %o3
  ba,a .
.globl subccc
subccc:
  subcc %g0, 1, %g0
  subccc %o0, %o1, %o2
  rd %ccr, %o3
  ba,a .

! conditional moves: %o2 starts at 0
.globl movl_icc
movl_icc:
  mov 0, %o2
  cmp %o0, %o1
  movl %icc, 1, %o2
  ba,a .
.globl movgu_xcc
movgu_xcc:
  mov 0, %o2
  cmp %o0, %o1
  movgu %xcc, 1, %o2
  ba,a .
.globl movrlz
movrlz:
  mov 0, %o2
  movrlz %o0, 7, %o2
  ba,a .

! V8 multiply step sequence: %y = %o0 * %o1 (low 32 bits)
.globl mulscc
mulscc:
  wr %o0, %y
  andcc %g0, %g0, %o4
  .rept 32
  mulscc %o4, %o1, %o4
  .endr
  mulscc %o4, %g0, %o4
  rd %y, %o2
  ba,a .

! branches: %o2 counts taken paths
.globl branches
branches:
  mov 0, %o2
  cmp %o0, %o1
  bl,a 1f
  add %o2, 1, %o2     ! annulled when not taken
  add %o2, 16, %o2
1:
  bge %xcc, 2f
  add %o2, 2, %o2     ! delay slot always runs
  add %o2, 32, %o2
2:
  brz,pn %o0, 3f
  nop
  add %o2, 64, %o2
3:
  ba,a .

! call and jmpl
.globl callret
callret:
  mov %o7, %o5
  call 1f
  mov 5, %o2
  add %o2, 100, %o2
  ba,a .
1:
  add %o2, 10, %o2
  retl
  nop

.globl jmpl_misaligned
jmpl_misaligned:
  jmpl %o0 + 2, %g0
  nop
  ba,a .
