/*
 * The program's first instructions: keep the entry registers for the program to look at, then
 * run main in C++. The kernel leaves a 176-byte frame below %sp, so no save is needed here.
 */
	.text
	.align 4
	.global _start
	.type _start, @function
_start:
	sethi %hi(__entry_regs), %g1
	or %g1, %lo(__entry_regs), %g1
	stx %o0, [%g1 + 0]
	stx %o1, [%g1 + 8]
	stx %sp, [%g1 + 16]
	rd %pc, %l0
	/* rd %pc reads its own address, 5 instructions after _start. */
	sub %l0, 20, %l0
	stx %l0, [%g1 + 24]
	call __libc_start
	nop
	/* __libc_start never returns. */
	illtrap 0
	.size _start, . - _start

/*
 * A new thread's first instructions: %o0 is its start record in user memory, set up by
 * thread_create; __thread_start runs its function and exits the thread.
 */
	.global __thread_entry
	.type __thread_entry, @function
__thread_entry:
	call __thread_start
	nop
	illtrap 0
	.size __thread_entry, . - __thread_entry
