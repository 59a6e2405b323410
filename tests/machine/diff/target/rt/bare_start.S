! Entry and trap table of the bare runtime: booted like the kernel, privileged at TL 0 with the
! loader's permanent 4 MiB translation; %o0 = physmem_base | 1, %o1 = boot-information record.
#include <arch/asi.h>
#include <arch/regdef.h>
#include <arch/trap/regwin.h>
#include <arch/trap/trap_types.h>

#define FRAME		192
#define BOOT_STACK_SIZE	(1024 * 1024)
#define TRAP_STACK_SIZE	(16 * 1024)

	.register %g2, #scratch
	.register %g3, #scratch

! Every other vector: the one trap a program announced in bare_expected_tt is recorded and
! skipped; anything else reports itself and stops.
	.macro	BAD_TRAP
	ba,a	bare_other_trap
	nop; nop; nop; nop; nop; nop; nop
	.endm

! spill_0_normal and fill_0_normal (SPILL_64, FILL_64): privileged windows in their frames at
! the biased %sp; spill_1_normal and fill_1_normal (SPILL_64_AIUP, FILL_64_AIUP): a user
! program's windows, as if user; CLEAN_NEW_WINDOW. The kernel's own handlers, so the programs
! take the kernel's path through the window traps.

! One half of the table (traps taken at TL 0, or at TL > 0): 512 vectors of 32 bytes; the window
! vectors own four slots each.
	.macro	TABLE_HALF base
	.rept	TT_CLEAN_WINDOW
	BAD_TRAP
	.endr
	.org	\base + TT_CLEAN_WINDOW * 32
	CLEAN_NEW_WINDOW
	.org	\base + (TT_CLEAN_WINDOW + 4) * 32
	.rept	TT_SPILL_NORMAL(0) - (TT_CLEAN_WINDOW + 4)
	BAD_TRAP
	.endr
	.org	\base + TT_SPILL_NORMAL(0) * 32
	SPILL_64
	.org	\base + TT_SPILL_NORMAL(1) * 32
	SPILL_64_AIUP
	.org	\base + TT_SPILL_NORMAL(2) * 32
	.rept	TT_FILL_NORMAL(0) - TT_SPILL_NORMAL(2)
	BAD_TRAP
	.endr
	.org	\base + TT_FILL_NORMAL(0) * 32
	FILL_64
	.org	\base + TT_FILL_NORMAL(1) * 32
	FILL_64_AIUP
	.org	\base + TT_FILL_NORMAL(2) * 32
	.rept	TT_TRAP_INSTRUCTION(0x10) - TT_FILL_NORMAL(2)
	BAD_TRAP
	.endr
	! System calls of a user program (ta 0x10, 0x11, 0x12): log %o0, leave user mode,
	! expect the trap type in %o0.
	.org	\base + TT_TRAP_INSTRUCTION(0x10) * 32
	ba,a	bare_sys_log
	.org	\base + TT_TRAP_INSTRUCTION(0x11) * 32
	ba,a	bare_sys_exit
	.org	\base + TT_TRAP_INSTRUCTION(0x12) * 32
	sethi	%hi(bare_expected_tt), %g1
	stx	%o0, [%g1 + %lo(bare_expected_tt)]
	done
	.org	\base + TT_TRAP_INSTRUCTION(0x13) * 32
	.rept	TT_COUNT - TT_TRAP_INSTRUCTION(0x13)
	BAD_TRAP
	.endr
	.org	\base + 0x4000
	.endm

	.section .text.traps, "ax"
	.align	32768
	.globl	bare_trap_table
bare_trap_table:
	TABLE_HALF bare_trap_table
bare_trap_table_tl1:
	TABLE_HALF bare_trap_table_tl1

	.section .text.entry, "ax"
	.align	4
	.globl	_start
	.type	_start, #function
_start:
	! Record the state the loader left before touching it.
	sethi	%hi(bare_entry_state), %g1
	or	%g1, %lo(bare_entry_state), %g1
	rdpr	%tl, %g2
	stx	%g2, [%g1 + 0x00]
	rdpr	%gl, %g2
	stx	%g2, [%g1 + 0x08]
	rdpr	%pstate, %g2
	stx	%g2, [%g1 + 0x10]
	rdpr	%cwp, %g2
	stx	%g2, [%g1 + 0x18]
	rdpr	%cansave, %g2
	stx	%g2, [%g1 + 0x20]
	rdpr	%canrestore, %g2
	stx	%g2, [%g1 + 0x28]
	rdpr	%otherwin, %g2
	stx	%g2, [%g1 + 0x30]
	rdpr	%cleanwin, %g2
	stx	%g2, [%g1 + 0x38]
	rdpr	%wstate, %g2
	stx	%g2, [%g1 + 0x40]

	! Privileged, interrupts off, FPU on; a fresh window state; our trap table.
	wrpr	%g0, PSTATE_PRIV | PSTATE_PEF, %pstate
	wr	%g0, FPRS_FEF, %fprs
	wrpr	%g0, 0, %tl
	wrpr	%g0, 0, %gl
	wrpr	%g0, 0, %pil
	wrpr	%g0, 0, %wstate
	wrpr	%g0, 0, %cwp
	wrpr	%g0, 6, %cansave
	wrpr	%g0, 0, %canrestore
	wrpr	%g0, 0, %otherwin
	wrpr	%g0, 7, %cleanwin
	sethi	%hi(bare_trap_table), %g1
	or	%g1, %lo(bare_trap_table), %g1
	wrpr	%g1, 0, %tba

	sethi	%hi(boot_stack + BOOT_STACK_SIZE - STACK_BIAS - FRAME), %g1
	or	%g1, %lo(boot_stack + BOOT_STACK_SIZE - STACK_BIAS - FRAME), %sp
	call	bare_main
	 mov	%g0, %fp
	.globl	bare_halt
bare_halt:
	wrpr	%g0, PSTATE_PRIV, %pstate
1:	ba,a	1b
	.size	_start, . - _start

! Appends value (with bit 63 set when trap is 1) to bare_log: a count, then 16 entries.
	.macro	LOG value, t1, t2, trap
	sethi	%hi(bare_log), \t1
	or	\t1, %lo(bare_log), \t1
	ldx	[\t1], \t2
	add	\t2, 1, \t2
	stx	\t2, [\t1]
	sub	\t2, 1, \t2
	and	\t2, 15, \t2
	sllx	\t2, 3, \t2
	add	\t1, \t2, \t1
	.if	\trap
	mov	1, \t2
	sllx	\t2, 63, \t2
	or	\value, \t2, \t2
	stx	\t2, [\t1 + 8]
	.else
	stx	\value, [\t1 + 8]
	.endif
	.endm

bare_sys_log:
	LOG	%o0, %g1, %g2, 0
	done

! void bare_enter_user(u64 pc, u64 sp, u64 context): runs a user program at pc with its stack
! pointer sp in that primary context until it calls ta 0x11; the kernel windows wait in memory.
	.globl	bare_enter_user
bare_enter_user:
	save	%sp, -FRAME, %sp
	sethi	%hi(bare_user_saved), %g1
	or	%g1, %lo(bare_user_saved), %g1
	stx	%fp, [%g1 + 0]
	stx	%i7, [%g1 + 8]
	flushw
	wrpr	%g0, 0, %canrestore
	wrpr	%g0, 0, %otherwin
	wrpr	%g0, 6, %cansave
	wrpr	%g0, 7, %cleanwin
	wrpr	%g0, 1, %wstate		! spill_1_normal / fill_1_normal for user windows
	wrpr	%g0, 1, %tl
	mov	VA_PRIMARY_CONTEXT_REG, %g1
	stxa	%i2, [%g1] ASI_MMU	! changed at TL 1
	membar	#Sync
	rdpr	%cwp, %g2
	! TSTATE: ASI_PRIMARY, PSTATE.PEF (user, interrupts off)
	sethi	%hi((ASI_PRIMARY << TSTATE_ASI_SHIFT) | TSTATE_PEF_BIT), %g1
	or	%g1, %g2, %g1
	wrpr	%g1, 0, %tstate
	wrpr	%i0, 0, %tnpc
	mov	%i1, %sp
	done

! ta 0x11 from the user program: back to the kernel with a clean window state, context 0, and
! return from bare_enter_user (the fill trap reloads its caller's window).
bare_sys_exit:
	wrpr	%g0, 0, %wstate
	wrpr	%g0, 0, %otherwin
	wrpr	%g0, 0, %canrestore
	wrpr	%g0, 6, %cansave
	wrpr	%g0, 7, %cleanwin
	mov	VA_PRIMARY_CONTEXT_REG, %g1
	stxa	%g0, [%g1] ASI_MMU
	membar	#Sync
	rdpr	%cwp, %g2
	! TSTATE: ASI_PRIMARY, PSTATE.PRIV | PEF
	sethi	%hi((ASI_PRIMARY << TSTATE_ASI_SHIFT) | TSTATE_PRIV_BIT | TSTATE_PEF_BIT), %g1
	or	%g1, %g2, %g1
	wrpr	%g1, 0, %tstate
	sethi	%hi(bare_user_return), %g1
	or	%g1, %lo(bare_user_return), %g1
	wrpr	%g1, 0, %tnpc
	done
bare_user_return:
	sethi	%hi(bare_user_saved), %g1
	or	%g1, %lo(bare_user_saved), %g1
	ldx	[%g1 + 0], %fp
	ldx	[%g1 + 8], %i7
	ret
	 restore

! A trap the program announced (bare_expected_tt = its type): record type, level and pc in
! bare_taken_trap, clear the announcement and skip the trapping instruction.
bare_other_trap:
	sethi	%hi(bare_expected_tt), %g1
	ldx	[%g1 + %lo(bare_expected_tt)], %g2
	rdpr	%tt, %g3
	cmp	%g2, %g3
	bne,pn	%xcc, bare_bad_trap
	 nop
	stx	%g0, [%g1 + %lo(bare_expected_tt)]
	sethi	%hi(bare_taken_trap), %g1
	or	%g1, %lo(bare_taken_trap), %g1
	stx	%g3, [%g1 + 0x00]
	rdpr	%tl, %g2
	stx	%g2, [%g1 + 0x08]
	rdpr	%tpc, %g2
	stx	%g2, [%g1 + 0x10]
	LOG	%g3, %g1, %g2, 1
	! An interrupt level (0x41..0x4f) would be taken again at once: clear its SOFTINT bit, and
	! for level 14 the tick and stick compare bits (0 and 16) too.
	sub	%g3, TT_INTERRUPT_LEVEL_1, %g2
	cmp	%g2, TT_INTERRUPT_LEVEL_15 - TT_INTERRUPT_LEVEL_1
	bgu,pt	%xcc, 1f
	 add	%g2, 1, %g2
	mov	1, %g1
	sllx	%g1, %g2, %g2
	cmp	%g3, TT_INTERRUPT_LEVEL(14)
	bne,pt	%xcc, 2f
	 sethi	%hi(0x10000), %g1
	or	%g1, 1, %g1
	or	%g2, %g1, %g2
2:	wr	%g2, 0, %clear_softint
1:	done

! Reached from any vector we do not expect, at TL >= 1. The interrupted windows are abandoned:
! the report runs on its own stack with an empty window state, so it cannot spill.
bare_bad_trap:
	rdpr	%tt, %o0
	rdpr	%tl, %o1
	rdpr	%tpc, %o2
	rdpr	%tnpc, %o3
	rdpr	%tstate, %o4
	wrpr	%g0, 0, %otherwin
	wrpr	%g0, 0, %canrestore
	wrpr	%g0, 6, %cansave
	wrpr	%g0, 7, %cleanwin
	sethi	%hi(trap_stack + TRAP_STACK_SIZE - STACK_BIAS - FRAME), %g1
	or	%g1, %lo(trap_stack + TRAP_STACK_SIZE - STACK_BIAS - FRAME), %sp
	call	bare_unexpected_trap
	 mov	%g0, %fp
	ba,a	bare_halt

	.section .bss
	.align	16
boot_stack:
	.skip	BOOT_STACK_SIZE
trap_stack:
	.skip	TRAP_STACK_SIZE
	.globl	bare_entry_state
bare_entry_state:
	.skip	9 * 8
	.globl	bare_expected_tt
bare_expected_tt:
	.skip	8
	.globl	bare_taken_trap
bare_taken_trap:
	.skip	3 * 8
	.globl	bare_log
bare_log:
	.skip	17 * 8
bare_user_saved:
	.skip	2 * 8

	.section .note.GNU-stack, "", @progbits
