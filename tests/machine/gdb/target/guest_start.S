! Entry and trap table of the debugged test guest: a stack, window spill and fill handlers, and
! a halt for any other trap; then guest_main, and MACH_EXIT with its result.
#include <arch/sun4v/hv_abi.h>
! SPILL_64 and FILL_64: the kernel's handlers for privileged windows.
#include <arch/trap/regwin.h>
#include <arch/regdef.h>
#include <arch/trap/trap_types.h>

#define FRAME		192
#define GUEST_STACK_SIZE	(64 * 1024)

	.macro	BAD_TRAP
	ba,a	guest_bad_trap
	nop; nop; nop; nop; nop; nop; nop
	.endm

	.section .text.traps, "ax"
	.align	32768
guest_trap_table:
	.rept	TT_SPILL_NORMAL(0)
	BAD_TRAP
	.endr
	SPILL_64
	.org	guest_trap_table + TT_SPILL_NORMAL(1) * 32
	.rept	TT_FILL_NORMAL(0) - TT_SPILL_NORMAL(1)
	BAD_TRAP
	.endr
	FILL_64
	.org	guest_trap_table + TT_FILL_NORMAL(1) * 32
	.rept	TT_COUNT - TT_FILL_NORMAL(1)
	BAD_TRAP
	.endr
	.rept	TT_COUNT		! traps at TL > 0
	BAD_TRAP
	.endr

	.section .text.entry, "ax"
	.align	4
	.globl	_start
	.type	_start, #function
_start:
	wrpr	%g0, PSTATE_PRIV | PSTATE_PEF, %pstate	! interrupts off
	wr	%g0, FPRS_FEF, %fprs
	sethi	%hi(guest_trap_table), %g1
	or	%g1, %lo(guest_trap_table), %g1
	wrpr	%g1, 0, %tba
	mov	API_GROUP_CORE, %o0	! negotiate the core API group 1.0
	mov	1, %o1
	mov	0, %o2
	mov	API_SET_VERSION, %o5
	ta	CORE_TRAP
	sethi	%hi(guest_stack + GUEST_STACK_SIZE - STACK_BIAS - FRAME), %g1
	or	%g1, %lo(guest_stack + GUEST_STACK_SIZE - STACK_BIAS - FRAME), %sp
	call	guest_main
	 mov	%g0, %fp
	mov	MACH_EXIT, %o5		! with guest_main's result
	ta	FAST_TRAP
	.size	_start, . - _start
	.globl	guest_halt
guest_halt:
1:	ba,a	1b

guest_bad_trap:
	ba,a	guest_halt

	.section .bss
	.align	16
guest_stack:
	.skip	GUEST_STACK_SIZE

	.section .note.GNU-stack, "", @progbits
