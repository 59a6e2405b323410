! The interpreter benchmark: CRC-32 over a buffer, called in a loop, as gcc -O2 would write it.
.text
.globl crc_buf
crc_buf:
  mov -1, %o2
  sethi %hi(0xedb88320), %o5
  or %o5, %lo(0xedb88320), %o5
  add %o0, %o1, %o1
1:
  ldub [%o0], %g1
  xor %o2, %g1, %o2
  mov 8, %g2
2:
  and %o2, 1, %g3
  srl %o2, 1, %o2
  sub %g0, %g3, %g3
  and %g3, %o5, %g3
  subcc %g2, 1, %g2
  bne,pt %icc, 2b
  xor %o2, %g3, %o2
  stb %o2, [%o0]
  add %o0, 1, %o0
  cmp %o0, %o1
  bne,pt %xcc, 1b
  nop
  retl
  xnor %g0, %o2, %o0

.globl bench_main
bench_main:
  save %sp, -192, %sp
  mov 0, %l1
3:
  mov %i1, %o0
  call crc_buf
  mov 256, %o1
  add %l1, %o0, %l1
  subcc %i0, 1, %i0
  bne,pt %xcc, 3b
  nop
  mov %l1, %i0
  ret
  restore

.globl bench_entry
bench_entry:
  call bench_main
  nop
  ba,a .
