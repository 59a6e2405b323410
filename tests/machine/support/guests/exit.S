! Prints "bye" and leaves with MACH_EXIT(3).
#include "common.inc"
	.text
	.global	_start
_start:
	NEGOTIATE
	PUTS	msg
	mov	3, %o0
	mov	MACH_EXIT, %o5
	ta	FAST_TRAP
	HALT
	.section .rodata
msg:	.asciz	"bye\n"
