/*
 * A user program for the boot tests, copied to a user page: calls 12 levels deep (its windows
 * spill to and fill from the user stack), spins at the bottom long enough for tick interrupts
 * to come from user mode with every window in use, checks on the way up that each level's
 * local survived, makes the thread-pointer system call, stores 1 + 12 + 11 + ... + 1
 * (or more if a local was lost or the call went wrong) at the address it was given, and spins
 * there for the kernel to find it.
 */
	.text
	.align 8
	.global user_prog_start
	.global user_prog_spin
	.global user_prog_end
user_prog_start:
	save %sp, -176, %sp
	mov %i0, %l7
	call deep
	mov 12, %o0
	/* sys_tls_set: its argument back in %o0, the other outs kept. */
	mov %o0, %l6
	mov 7, %o0
	mov 2, %o1
	mov 5, %o4
	ta 1
	cmp %o0, 7
	bne,a,pn %xcc, 3f
	add %l6, 2000, %l6
3:	cmp %o1, 2
	bne,a,pn %xcc, 4f
	add %l6, 3000, %l6
4:	cmp %o4, 5
	bne,a,pn %xcc, 5f
	add %l6, 4000, %l6
5:	stx %l6, [%l7]
user_prog_spin:
	ba,a user_prog_spin
	nop

deep:
	save %sp, -176, %sp
	mov %i0, %l0
	brz,pn %i0, bottom
	nop
	call deep
	sub %i0, 1, %o0
	cmp %l0, %i0
	bne,a,pn %xcc, 1f
	add %o0, 1000, %o0
1:	add %o0, %l0, %i0
	ret
	restore

bottom:
	sethi %hi(1500000), %l1
	or %l1, %lo(1500000), %l1
2:	subcc %l1, 1, %l1
	bnz,pt %xcc, 2b
	nop
	mov 1, %i0
	ret
	restore
user_prog_end:
