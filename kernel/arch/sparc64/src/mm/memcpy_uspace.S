/*
 * Leaf routines of memory management: the user-copy primitives and clearing a frame.
 *
 * The user-copy primitives: leaf routines, so that their failover exit can return straight to
 * the caller. User memory is reached through the secondary context with user rights (ASI_AIUS);
 * any alignment works, whole double words are moved when all three arguments allow it.
 */
#include <arch/asi.h>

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

/* Where a faulting copy resumes: zero back to the copy routine. */
	.global memcpy_from_uspace_failover_address
	.global memcpy_to_uspace_failover_address
	.type memcpy_from_uspace_failover_address, @function
memcpy_from_uspace_failover_address:
memcpy_to_uspace_failover_address:
	retl
	mov %g0, %o0
	.size memcpy_from_uspace_failover_address, . - memcpy_from_uspace_failover_address

/* void frame_zero(void *kva): clears the 8 KiB frame at the kernel address kva. */
	.global frame_zero
	.type frame_zero, @function
frame_zero:
	sethi %hi(8192), %o1
1:	stx %g0, [%o0 + 0x00]
	stx %g0, [%o0 + 0x08]
	stx %g0, [%o0 + 0x10]
	stx %g0, [%o0 + 0x18]
	stx %g0, [%o0 + 0x20]
	stx %g0, [%o0 + 0x28]
	stx %g0, [%o0 + 0x30]
	stx %g0, [%o0 + 0x38]
	subcc %o1, 0x40, %o1
	bnz,pt %xcc, 1b
	add %o0, 0x40, %o0
	retl
	nop
	.size frame_zero, . - frame_zero
