! The countdown device on its own: its interrupt through the device mondo queue. Records what it
! sees in memory (the test reads it) and exits with MACH_EXIT 0, or 1 from a failed call.
!   held:       device mondos taken while PSTATE.IE was clear after the device expired (0)
!   status0:    STATUS read back then (EXPIRED)
!   taken:      dev_mondo traps taken; sysino: word 0 of the last entry
!   start, at:  %tick when each timed run was started and when its trap came (ROUNDS of each)
!   redeliv:    traps of the run whose handler leaves the device unacknowledged once
#include "common.inc"
#include <arch/asi.h>
#include <arch/regdef.h>
#include <arch/sun4v/countdown.h>
#include <arch/trap/trap_types.h>

#define ROUNDS	3
#define COUNT	5000

	.macro	CALL fn
	mov	\fn, %o5
	ta	FAST_TRAP
	brnz	%o0, fail
	 nop
	.endm

	.macro	TICK reg
	rd	%tick, \reg
	sllx	\reg, 1, \reg
	srlx	\reg, 1, \reg
	.endm

	.text
	.global	_start
_start:
	andn	%o0, 1, %g7		! physmem_base: real = physmem_base + virtual
	NEGOTIATE
	set	trap_table, %g1
	wrpr	%g1, 0, %tba
	mov	QUEUE_DEV_MONDO, %o0
	set	queue, %o1
	add	%o1, %g7, %o1
	mov	2, %o2
	CALL	CPU_QCONF
	mov	COUNTDOWN_DEVHANDLE, %o0
	mov	COUNTDOWN_DEVINO, %o1
	CALL	INTR_DEVINO2SYSINO
	set	sysino_expected, %g1
	stx	%o1, [%g1]
	mov	%o1, %g6
	mov	%g6, %o0
	mov	0, %o1
	CALL	INTR_SETTARGET
	mov	%g6, %o0
	mov	INTR_ENABLED, %o1
	CALL	INTR_SETENABLED
	setx	COUNTDOWN_BASE, %g1, %g5

	! Interrupts off: the device expires, its mondo waits in the queue.
	mov	100, %g1
	stwa	%g1, [%g5] ASI_REAL_IO		! COUNT
	add	%g5, COUNTDOWN_CONTROL, %g2
	mov	COUNTDOWN_CONTROL_RUN | COUNTDOWN_CONTROL_IE, %g1
	stwa	%g1, [%g2] ASI_REAL_IO
	set	1000, %g1
1:	subcc	%g1, 1, %g1
	bnz	1b
	 nop
	set	taken, %g1
	ld	[%g1], %g2
	set	held, %g1
	st	%g2, [%g1]
	add	%g5, COUNTDOWN_STATUS, %g2
	lduwa	[%g2] ASI_REAL_IO, %g3
	set	status0, %g1
	st	%g3, [%g1]
	wrpr	%g0, PSTATE_PRIV | PSTATE_IE, %pstate	! taken here
	set	taken, %g1
	ld	[%g1], %g2
	cmp	%g2, 1
	bne	fail
	 nop

	! Timed runs, waiting in CPU_YIELD: the machine leaps to the device's expiry.
	set	starts, %l0
	set	ats, %l1
	mov	0, %l2
2:	set	COUNT, %g1
	stwa	%g1, [%g5] ASI_REAL_IO
	add	%g5, COUNTDOWN_CONTROL, %g2
	set	taken, %g3
	ld	[%g3], %l3
	TICK	%g4
	stx	%g4, [%l0]
	mov	COUNTDOWN_CONTROL_RUN | COUNTDOWN_CONTROL_IE, %g1
	stwa	%g1, [%g2] ASI_REAL_IO
3:	mov	CPU_YIELD, %o5
	ta	FAST_TRAP
	ld	[%g3], %g1
	cmp	%g1, %l3
	be	3b
	 nop
	add	%l0, 8, %l0
	add	%l1, 8, %l1
	add	%l2, 1, %l2
	cmp	%l2, ROUNDS
	bne	2b
	 nop

	! A handler that leaves the device unacknowledged sets the source idle with the line still
	! up: the mondo comes again at once.
	set	skip_ack, %g1
	mov	1, %g2
	st	%g2, [%g1]
	set	taken, %g3
	ld	[%g3], %l3
	stwa	%g0, [%g5] ASI_REAL_IO		! COUNT 0 expires at once
	add	%g5, COUNTDOWN_CONTROL, %g2
	mov	COUNTDOWN_CONTROL_RUN | COUNTDOWN_CONTROL_IE, %g1
	stwa	%g1, [%g2] ASI_REAL_IO
	set	200, %g1
4:	subcc	%g1, 1, %g1
	bnz	4b
	 nop
	ld	[%g3], %g1
	sub	%g1, %l3, %g1
	set	redeliv, %g2
	st	%g1, [%g2]

	mov	0, %o0
	mov	MACH_EXIT, %o5
	ta	FAST_TRAP
fail:
	mov	1, %o0
	mov	MACH_EXIT, %o5
	ta	FAST_TRAP

! dev_mondo at TL 1 on the trap globals: take the entry, acknowledge the device, set the source
! idle. The hypervisor call uses the interrupted window's outs, which are kept in the globals.
dev_mondo:
	TICK	%g1
	set	ats, %g2
	set	taken, %g3
	ld	[%g3], %g4
	cmp	%g4, 0
	be	5f			! the first trap is the untimed one
	 nop
	cmp	%g4, ROUNDS
	bgu	5f
	 nop
	sub	%g4, 1, %g4
	sllx	%g4, 3, %g4
	stx	%g1, [%g2 + %g4]
5:	ld	[%g3], %g4
	add	%g4, 1, %g4
	st	%g4, [%g3]
	mov	0x3d0, %g1
	ldxa	[%g1] ASI_QUEUE, %g2	! head
	set	queue, %g3
	ldx	[%g3 + %g2], %g4	! word 0: the sysino
	set	sysino, %g3
	stx	%g4, [%g3]
	add	%g2, 64, %g2
	and	%g2, 127, %g2
	stxa	%g2, [%g1] ASI_QUEUE
	set	skip_ack, %g1
	ld	[%g1], %g2
	brz	%g2, 6f
	 nop
	st	%g0, [%g1]		! this once only
	ba	7f
	 nop
6:	setx	COUNTDOWN_BASE + COUNTDOWN_STATUS, %g2, %g1
	mov	COUNTDOWN_STATUS_EXPIRED, %g2
	stwa	%g2, [%g1] ASI_REAL_IO
7:	mov	%o0, %g1
	mov	%o1, %g2
	mov	%o5, %g3
	mov	%g4, %o0
	mov	INTR_IDLE, %o1
	mov	INTR_SETSTATE, %o5
	ta	FAST_TRAP
	mov	%g1, %o0
	mov	%g2, %o1
	mov	%g3, %o5
	retry

	.align	32768
trap_table:
	.org	trap_table + TT_DEV_MONDO * 32
	ba,a	dev_mondo
	.org	trap_table + 0x8000

	.data
	.align	128
	.global	queue
queue:	.skip	128
	.align	8
	.global	held, status0, taken, sysino, sysino_expected, starts, ats, redeliv, skip_ack
sysino_expected: .xword 0
sysino:	.xword	0
starts:	.skip	8 * ROUNDS
ats:	.skip	8 * ROUNDS
held:	.word	0
status0: .word	0
taken:	.word	0
redeliv: .word	0
skip_ack: .word	0
