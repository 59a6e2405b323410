! Loops that branch back into their own page: a long tight loop, nested loops, and loops whose
! delay slot traps on some passes (the handler counts the trap and goes on at the branch target).
! Ends halted with the counts in %l1 (tight), %l2 (nested), %l5 (traps) and %l6 (last loop).
#include "common.inc"
#include <arch/regdef.h>
#include <arch/trap/trap_types.h>

	.text
	.global	_start
_start:
	set	trap_table, %g1
	wrpr	%g1, 0, %tba

	! A tight loop: 3 instructions a pass.
	set	100000, %l0
1:	subcc	%l0, 1, %l0
	bne	%icc, 1b
	 add	%l1, 1, %l1

	! Nested loops: the inner one repeats between passes of the outer.
	mov	100, %l0
2:	mov	50, %l4
3:	add	%l2, 1, %l2
	subcc	%l4, 1, %l4
	bne	%icc, 3b
	 nop
	subcc	%l0, 1, %l0
	bne	%xcc, 2b
	 nop

	! A load in the delay slot that is misaligned on the last 9 of 1000 passes.
	set	data, %g5
	set	1000, %l0
4:	subcc	%l0, 10, %g0
	bge,a	%icc, 5f
	 mov	%g5, %g4
	add	%g5, 1, %g4
5:	subcc	%l0, 1, %l0
	bne	%icc, 4b
	 ldx	[%g4], %g6
	! A BRNZ loop whose delay slot load is misaligned on every other pass.
	set	500, %l0
6:	sub	%l0, 1, %l0
	and	%l0, 1, %g4
	brnz	%l0, 6b
	 ldx	[%g5 + %g4], %g6

	! A tight loop right before the halt: the history at the stop holds its last passes.
	set	1000, %l0
7:	subcc	%l0, 1, %l0
	bne	%icc, 7b
	 add	%l6, 1, %l6
	HALT

misaligned:
	add	%l5, 1, %l5
	done

	.align	32768
trap_table:
	.org	trap_table + TT_MEM_ADDRESS_NOT_ALIGNED * 32
	ba,a	misaligned
	.org	trap_table + 0x8000

	.section .data
	.align	8
data:	.xword	0x1122334455667788, 0
