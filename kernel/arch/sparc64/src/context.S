/* Saving and restoring the callee-saved context for thread switching. */
#include <arch/context_offset.h>
#include <arch/stack.h>

	/* %g7 holds THE; the C++ register variable that names it owns the ELF register note. */
	.register %g7, #ignore

/* The callee-saved registers of a context_t at \base, stored or loaded in one order. */
.macro CONTEXT_STORE base
	stx %sp, [\base + OFFSET_SP]
	stx %o7, [\base + OFFSET_PC]
	stx %i0, [\base + OFFSET_I0]
	stx %i1, [\base + OFFSET_I1]
	stx %i2, [\base + OFFSET_I2]
	stx %i3, [\base + OFFSET_I3]
	stx %i4, [\base + OFFSET_I4]
	stx %i5, [\base + OFFSET_I5]
	stx %fp, [\base + OFFSET_FP]
	stx %i7, [\base + OFFSET_I7]
	stx %l0, [\base + OFFSET_L0]
	stx %l1, [\base + OFFSET_L1]
	stx %l2, [\base + OFFSET_L2]
	stx %l3, [\base + OFFSET_L3]
	stx %l4, [\base + OFFSET_L4]
	stx %l5, [\base + OFFSET_L5]
	stx %l6, [\base + OFFSET_L6]
	stx %l7, [\base + OFFSET_L7]
.endm

.macro CONTEXT_LOAD base
	ldx [\base + OFFSET_SP], %sp
	ldx [\base + OFFSET_PC], %o7
	ldx [\base + OFFSET_I0], %i0
	ldx [\base + OFFSET_I1], %i1
	ldx [\base + OFFSET_I2], %i2
	ldx [\base + OFFSET_I3], %i3
	ldx [\base + OFFSET_I4], %i4
	ldx [\base + OFFSET_I5], %i5
	ldx [\base + OFFSET_FP], %fp
	ldx [\base + OFFSET_I7], %i7
	ldx [\base + OFFSET_L0], %l0
	ldx [\base + OFFSET_L1], %l1
	ldx [\base + OFFSET_L2], %l2
	ldx [\base + OFFSET_L3], %l3
	ldx [\base + OFFSET_L4], %l4
	ldx [\base + OFFSET_L5], %l5
	ldx [\base + OFFSET_L6], %l6
	ldx [\base + OFFSET_L7], %l7
	/* %g7 names THE, at the base of the stack just loaded. */
	add %sp, STACK_BIAS, %g7
	srlx %g7, STACK_SIZE_SHIFT, %g7
	sllx %g7, STACK_SIZE_SHIFT, %g7
.endm

	.text
	.align 4

/* int context_save_arch(context_t *ctx): returns 1 now and 0 when restored into. */
	.global context_save_arch
	.type context_save_arch, @function
context_save_arch:
	/* Every older window goes to its stack, where restores will fill it from. */
	flushw
	CONTEXT_STORE %o0
	retl
	mov 1, %o0
	.size context_save_arch, . - context_save_arch

/* void context_restore_arch(context_t *ctx): continues in context_save_arch returning 0. */
	.global context_restore_arch
	.type context_restore_arch, @function
context_restore_arch:
	/*
	 * The windows in the processor belong to the code we leave: write them to its stack so
	 * that no later restore returns into them instead of filling from the new stack.
	 */
	flushw
	CONTEXT_LOAD %o0
	retl
	xor %o0, %o0, %o0
	.size context_restore_arch, . - context_restore_arch

/*
 * void context_switch_arch(context_t *old, context_t *new): context_save_arch into old and
 * context_restore_arch from new in one go, with a single flush. Returns when old is restored
 * into, by either routine.
 */
	.global context_switch_arch
	.type context_switch_arch, @function
context_switch_arch:
	/* The windows in the processor are old's: they go to its stack before it is left. */
	flushw
	CONTEXT_STORE %o0
	CONTEXT_LOAD %o1
	retl
	clr %o0
	.size context_switch_arch, . - context_switch_arch
