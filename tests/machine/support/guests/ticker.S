! Prints "> ", then idles for ever with interrupts enabled: a tick interrupt every 1 ms of machine
! time rearms the compare and returns to the wait, as an idle kernel does.
#include "common.inc"
#include <arch/regdef.h>
#include <arch/trap/trap_types.h>

#define PERIOD	100000

	.text
	.global	_start
_start:
	NEGOTIATE
	PUTS	prompt
	set	trap_table, %g1
	wrpr	%g1, 0, %tba
	rd	%tick, %g1
	sllx	%g1, 1, %g1		! drop NPT
	srlx	%g1, 1, %g1
	set	PERIOD, %g2
	add	%g1, %g2, %g1
	wr	%g1, %g0, %asr23	! tick_cmpr
	wrpr	%g0, 0, %pil
	wrpr	%g0, PSTATE_PRIV | PSTATE_IE, %pstate
	.global	wait
wait:
	ba	wait
	 nop

tick:
	rd	%tick, %g1
	sllx	%g1, 1, %g1
	srlx	%g1, 1, %g1
	set	PERIOD, %g2
	add	%g1, %g2, %g1
	wr	%g1, %g0, %asr23
	sethi	%hi(0x4000), %g2	! SOFTINT: level 14 and the tick bit
	or	%g2, 1, %g2
	wr	%g2, 0, %asr21		! clear_softint
	retry

	.align	32768
trap_table:
	.org	trap_table + TT_INTERRUPT_LEVEL(14) * 32
	ba,a	tick
	.org	trap_table + 0x8000

	.section .rodata
prompt:	.asciz	"> "
