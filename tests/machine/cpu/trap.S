! Window, trap and interrupt snippets, and trap handlers that tests copy into the trap table.
.text
.macro SAVE16 op
  \op %l0, [%sp + 2047 + 0x00]
  \op %l1, [%sp + 2047 + 0x08]
  \op %l2, [%sp + 2047 + 0x10]
  \op %l3, [%sp + 2047 + 0x18]
  \op %l4, [%sp + 2047 + 0x20]
  \op %l5, [%sp + 2047 + 0x28]
  \op %l6, [%sp + 2047 + 0x30]
  \op %l7, [%sp + 2047 + 0x38]
  \op %i0, [%sp + 2047 + 0x40]
  \op %i1, [%sp + 2047 + 0x48]
  \op %i2, [%sp + 2047 + 0x50]
  \op %i3, [%sp + 2047 + 0x58]
  \op %i4, [%sp + 2047 + 0x60]
  \op %i5, [%sp + 2047 + 0x68]
  \op %i6, [%sp + 2047 + 0x70]
  \op %i7, [%sp + 2047 + 0x78]
.endm

.globl spill_handler
spill_handler:
  SAVE16 stx
  saved
  retry

.globl fill_handler
fill_handler:
  ldx [%sp + 2047 + 0x00], %l0
  ldx [%sp + 2047 + 0x08], %l1
  ldx [%sp + 2047 + 0x10], %l2
  ldx [%sp + 2047 + 0x18], %l3
  ldx [%sp + 2047 + 0x20], %l4
  ldx [%sp + 2047 + 0x28], %l5
  ldx [%sp + 2047 + 0x30], %l6
  ldx [%sp + 2047 + 0x38], %l7
  ldx [%sp + 2047 + 0x40], %i0
  ldx [%sp + 2047 + 0x48], %i1
  ldx [%sp + 2047 + 0x50], %i2
  ldx [%sp + 2047 + 0x58], %i3
  ldx [%sp + 2047 + 0x60], %i4
  ldx [%sp + 2047 + 0x68], %i5
  ldx [%sp + 2047 + 0x70], %i6
  ldx [%sp + 2047 + 0x78], %i7
  restored
  retry

.globl clean_handler
clean_handler:
  rdpr %cleanwin, %g1
  add %g1, 1, %g1
  wrpr %g1, %cleanwin
  clr %l0
  clr %l1
  clr %l2
  clr %l3
  clr %l4
  clr %l5
  clr %l6
  clr %l7
  clr %o0
  clr %o1
  clr %o2
  clr %o3
  clr %o4
  clr %o5
  clr %o6
  clr %o7
  retry

! sum(n) by recursion, one window per level: %o0 = n -> %o0
.globl rec_fn
rec_fn:
  save %sp, -192, %sp
  mov %i0, %l0
  cmp %i0, 0
  be 1f
  mov 0, %i1
  call rec_fn
  sub %i0, 1, %o0
  add %o0, %l0, %i1
1:
  ret
  restore %i1, 0, %o0
.globl rec_entry
rec_entry:
  call rec_fn
  nop
  ba,a .

! three frames with a marker in %l0 each, FLUSHW, then back: %o2 = sum of the markers
.globl flushw_test
flushw_test:
  mov 1, %l0
  save %sp, -192, %sp
  mov 10, %l0
  save %sp, -192, %sp
  mov 100, %l0
  save %sp, -192, %sp
  mov 1000, %l0
  flushw
  rdpr %canrestore, %g5
  add %l0, 0, %g1
  restore
  add %l0, %g1, %g1
  restore
  add %l0, %g1, %g1
  restore
  add %l0, %g1, %o2
  ba,a .

.globl save_once
save_once:
  save %sp, -192, %sp
  ba,a .
.globl restore_once
restore_once:
  restore
  ba,a .
.globl saved_insn
saved_insn:
  saved
  ba,a .
.globl restored_insn
restored_insn:
  restored
  ba,a .
.globl flushw_only
flushw_only:
  flushw
  ba,a .

! traps
.globl ta5
ta5:
  ta 5
  ba,a .
.globl ta_hv
ta_hv:
  mov 0x61, %o5
  ta 0x80
  mov 9, %o2
  ba,a .
.globl ta_0x85
ta_0x85:
  ta 0x85
  ba,a .
.globl te6
te6:
  mov 0, %o2
  cmp %o0, %o1
  te %icc, 6
  mov 1, %o2
  ba,a .
.globl div_retry
div_retry:
  udivx %o0, %o1, %o2
  ba,a .
.globl illtrap_insn
illtrap_insn:
  illtrap 0
  ba,a .
.globl rdpr_pstate
rdpr_pstate:
  rdpr %pstate, %o2
  ba,a .
.globl rd_tick
rd_tick:
  rd %tick, %o2
  ba,a .
.globl wrpr_gl
wrpr_gl:
  wrpr %g0, 1, %gl
  mov 5, %g1
  wrpr %g0, 0, %gl
  ba,a .

! handlers
.globl h_done77
h_done77:
  mov 77, %o2
  done
.globl h_fix_divisor
h_fix_divisor:
  mov 4, %o1
  retry
.globl h_ta6
h_ta6:
  ta 6
  nop
.globl h_ta7
h_ta7:
  ta 7
  nop
.globl h_clear_tick
h_clear_tick:
  wr %g0, 1, %clear_softint
  add %o3, 1, %o3
  retry

! interrupts: arm tick_cmpr %o0 ticks ahead, set PIL %o1, enable interrupts if %o4, count in %o2
.globl tick_loop
tick_loop:
  rd %tick, %g1
  add %g1, %o0, %g1
  wr %g1, 0, %tick_cmpr
  wrpr %o1, %pil
  wrpr %o4, %pstate
  mov 0, %o2
1:
  ba 1b
  add %o2, 1, %o2
.globl stick_loop
stick_loop:
  rd %stick, %g1
  add %g1, %o0, %g1
  wr %g1, 0, %sys_tick_cmpr
  wrpr %o1, %pil
  wrpr %o4, %pstate
  mov 0, %o2
1:
  ba 1b
  add %o2, 1, %o2
! raise softint level 5 with PIL %o1, interrupts on
.globl softint5
softint5:
  wrpr %o1, %pil
  wrpr %g0, 0x16, %pstate
  wr %g0, 0x20, %set_softint
  mov 1, %o2
  ba,a .
! wait for the tick interrupt with ba . / nop (idle)
.globl tick_idle
tick_idle:
  rd %tick, %g1
  add %g1, %o0, %g1
  wr %g1, 0, %tick_cmpr
  wrpr %o4, %pstate
1:
  ba 1b
  nop
  ba,a .

! privileged and ancillary registers: write %o0, read back into %o2
.macro PR reg
.globl pr_\reg
pr_\reg:
  wrpr %o0, %\reg
  rdpr %\reg, %o2
  ba,a .
.endm
PR tba
PR pil
PR cwp
PR cansave
PR canrestore
PR cleanwin
PR otherwin
PR wstate
PR gl
PR tl
.macro ASR wreg, rreg
.globl asr_\rreg
asr_\rreg:
  wr %o0, 0, %\wreg
  rd %\rreg, %o2
  ba,a .
.endm
ASR y, y
ASR ccr, ccr
ASR asi, asi
ASR fprs, fprs
ASR softint, softint
ASR tick_cmpr, tick_cmpr
ASR sys_tick_cmpr, sys_tick_cmpr
.globl softint_set_clear
softint_set_clear:
  wr %g0, 0x30, %set_softint
  wr %g0, 0x10, %clear_softint
  rd %softint, %o2
  ba,a .
.globl wrpr_xor
wrpr_xor:
  wrpr %o0, 0x3, %pil
  rdpr %pil, %o2
  ba,a .
.globl rd_ver
rd_ver:
  rdpr %ver, %o2
  ba,a .
! RETURN: restores the caller's window and jumps
.globl return_test
return_test:
  call 1f
  mov 5, %o0
  add %o0, 1, %o2
  ba,a .
1:
  save %sp, -192, %sp
  add %i0, 10, %i0
  return %i7 + 8
  nop
