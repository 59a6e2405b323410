! Floating-point snippets: double inputs %f0/%f2, single inputs %f1/%f3, results %f4 / %f5.
.text
.macro OP name, insn
.globl \name
\name:
  \insn
  ba,a .
.endm
OP faddd, "faddd %f0, %f2, %f4"
OP fsubd, "fsubd %f0, %f2, %f4"
OP fmuld, "fmuld %f0, %f2, %f4"
OP fdivd, "fdivd %f0, %f2, %f4"
OP fsqrtd, "fsqrtd %f2, %f4"
OP fadds, "fadds %f1, %f3, %f5"
OP fsubs, "fsubs %f1, %f3, %f5"
OP fmuls, "fmuls %f1, %f3, %f5"
OP fdivs, "fdivs %f1, %f3, %f5"
OP fsqrts, "fsqrts %f3, %f5"
OP fsmuld, "fsmuld %f1, %f3, %f4"
OP fitod, "fitod %f3, %f4"
OP fitos, "fitos %f3, %f5"
OP fxtod, "fxtod %f2, %f4"
OP fxtos, "fxtos %f2, %f5"
OP fdtoi, "fdtoi %f2, %f5"
OP fstoi, "fstoi %f3, %f5"
OP fdtox, "fdtox %f2, %f4"
OP fstox, "fstox %f3, %f4"
OP fstod, "fstod %f3, %f4"
OP fdtos, "fdtos %f2, %f5"
OP fmovd, "fmovd %f2, %f4"
OP fnegd, "fnegd %f2, %f4"
OP fabsd, "fabsd %f2, %f4"
OP fnegs, "fnegs %f3, %f5"
OP fabss, "fabss %f3, %f5"
OP fmovd_hi, "fmovd %f2, %f40"
OP fcmpd_fcc2, "fcmpd %fcc2, %f0, %f2"
OP fcmpes, "fcmpes %fcc0, %f1, %f3"
OP faddq, "faddq %f0, %f4, %f8"
OP fzero, "fzero %f0"
OP ldxfsr, "ldx [%o0], %fsr"
OP stxfsr, "stx %fsr, [%o0]"
OP lddf, "ldd [%o0], %f4"
OP stdf, "std %f2, [%o0]"
OP ldf_upper, "ldd [%o0], %f32"
.globl fbranch
fbranch:
  mov 0, %o2
  mov 0, %o3
  fcmpd %f0, %f2
  fbl 1f
  nop
  or %o2, 1, %o2
1:
  fbe 2f
  nop
  or %o2, 2, %o2
2:
  fbu 3f
  nop
  or %o2, 4, %o2
3:
  movl %fcc0, 1, %o3
  fmovdg %fcc0, %f0, %f4
  ba,a .
! block load of 64 bytes from %o0 into %f0-%f15, block store to %o1
.globl block_copy
block_copy:
  ldda [%o0] 0xf0, %f0
  stda %f0, [%o1] 0xf0
  ba,a .
.globl block_misaligned
block_misaligned:
  ldda [%o0 + 8] %asi, %f0
  ba,a .
! FBPfcc on fcc3 and rd %pc
.globl fbp_fcc3
fbp_fcc3:
  mov 0, %o2
  fcmpd %fcc3, %f0, %f2
  fbg,a,pt %fcc3, 1f
  mov 1, %o2
  mov 2, %o2
1:
  rd %pc, %o3
  ba,a .
