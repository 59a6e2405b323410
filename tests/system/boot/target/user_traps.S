/*
 * User programs for the boot tests of the trap path, each copied alone to the user code page and
 * run by user threads. Every one ends spinning at its _done label, where the tick handler of the
 * test image makes the thread exit; the kernel then reads what it stored at %o0.
 */
	.register %g2, #scratch
	.register %g3, #scratch
	.register %g6, #scratch
	.register %g7, #ignore

	.text
	.align 8

/* Stores a window's locals and outs but %sp at %g1 and moves %g1 past them. */
.macro STORE_WINDOW
	stx %l0, [%g1 + 0x00]
	stx %l1, [%g1 + 0x08]
	stx %l2, [%g1 + 0x10]
	stx %l3, [%g1 + 0x18]
	stx %l4, [%g1 + 0x20]
	stx %l5, [%g1 + 0x28]
	stx %l6, [%g1 + 0x30]
	stx %l7, [%g1 + 0x38]
	stx %o0, [%g1 + 0x40]
	stx %o1, [%g1 + 0x48]
	stx %o2, [%g1 + 0x50]
	stx %o3, [%g1 + 0x58]
	stx %o4, [%g1 + 0x60]
	stx %o5, [%g1 + 0x68]
	stx %o7, [%g1 + 0x70]
	add %g1, 0x78, %g1
.endm

/* Enters the kernel with a system call, then spins while tick interrupts come from user mode. */
.macro ENTER_KERNEL_AND_SPIN
	ta 1
	sethi %hi(3000000), %g2
1:	subcc %g2, 1, %g2
	bnz,pt %xcc, 1b
	nop
.endm

/*
 * Windows after a trap hold nothing of the kernel, 15 doublewords a window stored at %o0: with
 * one window in use, the six the processor has free; with all seven in use (the trap frame's
 * window then took the place of the oldest), the one a SAVE enters after spilling the oldest.
 */
	.global user_clean_start
	.global user_clean_done
	.global user_clean_end
user_clean_start:
	mov %o0, %g1
	ENTER_KERNEL_AND_SPIN
	mov 6, %g3
2:	save %sp, -176, %sp
	STORE_WINDOW
	subcc %g3, 1, %g3
	bnz,pt %xcc, 2b
	nop
	ENTER_KERNEL_AND_SPIN
	save %sp, -176, %sp
	STORE_WINDOW
user_clean_done:
	ba,a user_clean_done
	nop
user_clean_end:

/*
 * The FPU, shared lazily by two threads: %o0 names this thread's slot, [%o0] its seed S. Loads
 * S, S+1, S+2, S+3 into %f0, %f10, %f30, %f62, then 40 rounds of a spin and a check of all four,
 * counting the values lost and the rounds after which the other thread had run (it notes itself
 * in the word 4 KiB into the page). Stores the losses at %o0+16 and the switches at %o0+24.
 */
	.global user_fpu_start
	.global user_fpu_done
	.global user_fpu_end
user_fpu_start:
	mov %o0, %g1
	srlx %g1, 13, %g7
	sllx %g7, 13, %g7
	/* On in FPRS; the first FP instruction still traps, the unit being off for the thread. */
	wr %g0, 4, %fprs
	ldx [%g1], %g2
	stx %g2, [%g1 + 8]
	ldd [%g1 + 8], %f0
	add %g2, 1, %g3
	stx %g3, [%g1 + 8]
	ldd [%g1 + 8], %f10
	add %g2, 2, %g3
	stx %g3, [%g1 + 8]
	ldd [%g1 + 8], %f30
	add %g2, 3, %g3
	stx %g3, [%g1 + 8]
	ldd [%g1 + 8], %f62
	mov 40, %g4
	clr %g5
	clr %g6
3:	sethi %hi(200000), %g3
4:	subcc %g3, 1, %g3
	bnz,pt %xcc, 4b
	nop
	std %f0, [%g1 + 8]
	ldx [%g1 + 8], %g3
	cmp %g3, %g2
	bne,a,pn %xcc, 5f
	add %g5, 1, %g5
5:	std %f10, [%g1 + 8]
	ldx [%g1 + 8], %g3
	sub %g3, 1, %g3
	cmp %g3, %g2
	bne,a,pn %xcc, 6f
	add %g5, 1, %g5
6:	std %f30, [%g1 + 8]
	ldx [%g1 + 8], %g3
	sub %g3, 2, %g3
	cmp %g3, %g2
	bne,a,pn %xcc, 7f
	add %g5, 1, %g5
7:	std %f62, [%g1 + 8]
	ldx [%g1 + 8], %g3
	sub %g3, 3, %g3
	cmp %g3, %g2
	bne,a,pn %xcc, 8f
	add %g5, 1, %g5
8:	sethi %hi(0x1000), %g3
	ldx [%g7 + %g3], %o1
	cmp %o1, %g1
	bne,a,pn %xcc, 9f
	add %g6, 1, %g6
9:	stx %g1, [%g7 + %g3]
	subcc %g4, 1, %g4
	bnz,pt %xcc, 3b
	nop
	stx %g5, [%g1 + 16]
	stx %g6, [%g1 + 24]
user_fpu_done:
	ba,a user_fpu_done
	nop
user_fpu_end:

/*
 * A window spill to a stack the user cannot write: %o0 is the stack pointer. Six windows fit in
 * the processor; the seventh SAVE spills the first window, whose save area is at %o0.
 */
	.global user_spill_start
	.global user_spill_save
	.global user_spill_done
	.global user_spill_end
user_spill_start:
	mov %o0, %sp
	save %sp, -176, %sp
	save %sp, -176, %sp
	save %sp, -176, %sp
	save %sp, -176, %sp
	save %sp, -176, %sp
	save %sp, -176, %sp
user_spill_save:
	save %sp, -176, %sp
user_spill_done:
	ba,a user_spill_done
	nop
user_spill_end:

/*
 * A window fill from a stack the user cannot read: seven windows spill the first to the good
 * stack, six RESTOREs come back to the second, whose frame pointer then becomes %o0; the RESTORE
 * into the first fills it from there.
 */
	.global user_fill_start
	.global user_fill_restore
	.global user_fill_done
	.global user_fill_end
user_fill_start:
	mov %o0, %g1
	save %sp, -176, %sp
	save %sp, -176, %sp
	save %sp, -176, %sp
	save %sp, -176, %sp
	save %sp, -176, %sp
	save %sp, -176, %sp
	save %sp, -176, %sp
	restore
	restore
	restore
	restore
	restore
	restore
	mov %g1, %fp
user_fill_restore:
	restore
user_fill_done:
	ba,a user_fill_done
	nop
user_fill_end:

/*
 * All seven windows in use on a stack the user cannot write (%o0), while tick interrupts come:
 * the oldest window cannot stay in the processor during a trap, and must come back from the
 * kernel without being written to that stack.
 */
	.global user_full_start
	.global user_full_done
	.global user_full_end
user_full_start:
	mov %o0, %sp
	save %sp, -176, %sp
	save %sp, -176, %sp
	save %sp, -176, %sp
	save %sp, -176, %sp
	save %sp, -176, %sp
	save %sp, -176, %sp
	sethi %hi(3000000), %g2
1:	subcc %g2, 1, %g2
	bnz,pt %xcc, 1b
	nop
user_full_done:
	ba,a user_full_done
	nop
user_full_end:
