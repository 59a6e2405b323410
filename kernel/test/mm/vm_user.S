/*
 * User code of the virtual-memory self-tests, copied into a user area and run in user mode.
 * vm_user_touch(data): reads the first double word of data (a first touch by a load), stores it
 * plus 0x5a at data + 8 (the write upgrade) and at data + 8192 (a first touch by a store), then
 * loads from address 0, where no area is: the task dies there. Every routine lies between
 * vm_user_touch and vm_user_touch_end.
 */
	.text
	.align 8
	.global vm_user_touch
	.global vm_user_touch_end
vm_user_touch:
	ldx [%o0], %o1
	add %o1, 0x5a, %o1
	stx %o1, [%o0 + 8]
	sethi %hi(8192), %o2
	stx %o1, [%o0 + %o2]
	ldx [%g0], %o3
	ba,a .
	nop

/* vm_user_write_ro(ro): reads the read-only page at ro, then stores to it: the task dies there. */
	.global vm_user_write_ro
vm_user_write_ro:
	ldx [%o0], %o1
	stx %o1, [%o0]
	ba,a .
	nop
/*
 * vm_user_deep(data): opens sixteen register windows, so that the older ones spill to a stack
 * whose pages nothing has touched yet, and backs out of them all again (the fills); then, in its
 * first window again, it stores 0x77 at data + 16 and dies on address 0.
 */
	.global vm_user_deep
vm_user_deep:
	mov 16, %g1
1:	save %sp, -192, %sp
	subcc %g1, 1, %g1
	bnz,pt %xcc, 1b
	nop
	mov 16, %g1
2:	restore
	subcc %g1, 1, %g1
	bnz,pt %xcc, 2b
	nop
	mov 0x77, %o1
	stx %o1, [%o0 + 16]
	ldx [%g0], %o3
	ba,a .
	nop
vm_user_touch_end:
