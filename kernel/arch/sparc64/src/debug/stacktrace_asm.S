/* The caller's frame and call address, for the stack walker. */
#include <arch/stack.h>

	.text
	.align 4

/*
 * Returns the caller's own stack pointer, its frame, with every window, the caller's included,
 * written to the stack so the frames can be read from memory.
 */
	.global frame_pointer_get
	.type frame_pointer_get, @function
frame_pointer_get:
	save %sp, -STACK_FRAME_MIN, %sp
	flushw
	mov %fp, %i0
	ret
	restore
	.size frame_pointer_get, . - frame_pointer_get

/* Returns the address of the call in the caller. */
	.global program_counter_get
	.type program_counter_get, @function
program_counter_get:
	retl
	mov %o7, %o0
	.size program_counter_get, . - program_counter_get
