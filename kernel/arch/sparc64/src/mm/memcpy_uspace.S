/*
 * Leaf routines of memory management: the user-copy primitives and clearing a frame.
 *
 * The user-copy primitives: leaf routines, so that their failover exit can return straight to
 * the caller. User memory is reached through the secondary context with user rights (ASI_AIUS);
 * any alignment works, whole double words are moved when all three arguments allow it.
 */
#include <arch/asi.h>
#include <arch/regdef.h>
#include <arch/stack.h>

	.text
	.align 4

/* void *memcpy_from_uspace(void *dst, const void *uspace_src, size_t size) */
	.global memcpy_from_uspace
	.type memcpy_from_uspace, @function
memcpy_from_uspace:
	mov %o0, %o3
	brz,pn %o2, 3f
	or %o0, %o1, %o4
	or %o4, %o2, %o4
	andcc %o4, 7, %g0
	bnz,pn %xcc, 2f
	nop
1:	ldxa [%o1] ASI_AIUS, %o4
	stx %o4, [%o0]
	add %o1, 8, %o1
	subcc %o2, 8, %o2
	bnz,pt %xcc, 1b
	add %o0, 8, %o0
	ba,a %xcc, 3f
	nop
2:	lduba [%o1] ASI_AIUS, %o4
	stb %o4, [%o0]
	add %o1, 1, %o1
	subcc %o2, 1, %o2
	bnz,pt %xcc, 2b
	add %o0, 1, %o0
3:	retl
	mov %o3, %o0
	.size memcpy_from_uspace, . - memcpy_from_uspace

/* void *memcpy_to_uspace(void *uspace_dst, const void *src, size_t size) */
	.global memcpy_to_uspace
	.type memcpy_to_uspace, @function
memcpy_to_uspace:
	mov %o0, %o3
	brz,pn %o2, 3f
	or %o0, %o1, %o4
	or %o4, %o2, %o4
	andcc %o4, 7, %g0
	bnz,pn %xcc, 2f
	nop
1:	ldx [%o1], %o4
	stxa %o4, [%o0] ASI_AIUS
	add %o1, 8, %o1
	subcc %o2, 8, %o2
	bnz,pt %xcc, 1b
	add %o0, 8, %o0
	ba,a %xcc, 3f
	nop
2:	ldub [%o1], %o4
	stba %o4, [%o0] ASI_AIUS
	add %o1, 1, %o1
	subcc %o2, 1, %o2
	bnz,pt %xcc, 2b
	add %o0, 1, %o0
3:	retl
	mov %o3, %o0
	.size memcpy_to_uspace, . - memcpy_to_uspace

/*
 * The fixed-size copies of IPC message words: 48 or 64 bytes, both addresses 8-byte aligned,
 * straight-line. They return 1, or 0 through the same failover exit as the general copies. They
 * leave %asi set to ASI_AIUS: kernel code that uses %asi sets it first, and the user's value
 * comes back from TSTATE on the way out of the trap.
 */
/* One straight-line copy of BYTES: each word loaded by LOAD and stored by STORE. */
	.macro FIXED_COPY name, bytes, load, store
	.global \name
	.type \name, @function
\name:
	wr %g0, ASI_AIUS, %asi
	.set .Lword, 0
	.rept \bytes / 8
	\load
	\store
	.set .Lword, .Lword + 8
	.endr
	retl
	mov 1, %o0
	.size \name, . - \name
	.endm

	FIXED_COPY memcpy_to_uspace_48, 48, "ldx [%o1 + .Lword], %o4", "stxa %o4, [%o0 + .Lword] %asi"
	FIXED_COPY memcpy_to_uspace_64, 64, "ldx [%o1 + .Lword], %o4", "stxa %o4, [%o0 + .Lword] %asi"
	FIXED_COPY memcpy_from_uspace_48, 48, "ldxa [%o1 + .Lword] %asi, %o4", "stx %o4, [%o0 + .Lword]"

/* Where a faulting copy resumes: zero back to the copy routine. */
	.global memcpy_from_uspace_failover_address
	.global memcpy_to_uspace_failover_address
	.type memcpy_from_uspace_failover_address, @function
memcpy_from_uspace_failover_address:
memcpy_to_uspace_failover_address:
	retl
	mov %g0, %o0
	.size memcpy_from_uspace_failover_address, . - memcpy_from_uspace_failover_address

/*
 * void frame_zero(void *kva): clears the 8 KiB frame at the kernel address kva.
 *
 * With 64-byte block stores: 128 stores instead of 1024. The eight doubles %f0-%f14 they store
 * from may hold any thread's live FPU state (the unit is handed over lazily), so they are kept
 * in this frame and put back, together with FPRS, PSTATE and %asi, with interrupts off in
 * between: nothing else can run on this processor and see them, nor hand the unit over.
 */
#define FRAME_ZERO_FRAME (STACK_FRAME_MIN + 128)

	.global frame_zero
	.type frame_zero, @function
frame_zero:
	save %sp, -FRAME_ZERO_FRAME, %sp
	rdpr %pstate, %l0
	andn %l0, PSTATE_IE, %l1
	or %l1, PSTATE_PEF, %l1
	wrpr %l1, 0, %pstate
	rd %fprs, %l2
	wr %g0, FPRS_FEF, %fprs
	rd %asi, %l3
	wr %g0, ASI_BLK_P, %asi
	/* A 64-byte aligned slot inside the frame's last 128 bytes. */
	add %sp, STACK_BIAS + STACK_FRAME_MIN + 63, %l4
	andn %l4, 63, %l4
	stda %f0, [%l4] %asi
	membar #Sync
	sethi %hi(frame_zero_block), %l5
	or %l5, %lo(frame_zero_block), %l5
	ldda [%l5] %asi, %f0
	membar #Sync
	sethi %hi(8192), %l6
1:	stda %f0, [%i0 + 0x000] %asi
	stda %f0, [%i0 + 0x040] %asi
	stda %f0, [%i0 + 0x080] %asi
	stda %f0, [%i0 + 0x0c0] %asi
	stda %f0, [%i0 + 0x100] %asi
	stda %f0, [%i0 + 0x140] %asi
	stda %f0, [%i0 + 0x180] %asi
	stda %f0, [%i0 + 0x1c0] %asi
	subcc %l6, 0x200, %l6
	bnz,pt %xcc, 1b
	add %i0, 0x200, %i0
	membar #Sync
	ldda [%l4] %asi, %f0
	membar #Sync
	wr %l3, 0, %asi
	wr %l2, 0, %fprs
	wrpr %l0, 0, %pstate
	ret
	restore
	.size frame_zero, . - frame_zero

	.section .rodata
	.align 64
frame_zero_block:
	.skip 64
	.previous
