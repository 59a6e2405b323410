! Arms the tick compare 10^9 ticks ahead and waits with interrupts enabled at PIL 14, so the
! level-14 tick interrupt stays masked once it fires: the machine leaps to it, then nothing can
! wake the processor.
#include <arch/regdef.h>
	.text
	.global	_start
_start:
	wrpr	%g0, 14, %pil
	rd	%tick, %g1
	sllx	%g1, 1, %g1		! drop NPT
	srlx	%g1, 1, %g1
	set	1000000000, %g2
	add	%g1, %g2, %g1
	wr	%g1, %g0, %asr23	! tick_cmpr
	wrpr	%g0, PSTATE_PRIV | PSTATE_IE, %pstate
	.global	wait
wait:
	ba	wait
	 nop
