! Prints "bye" and leaves with MACH_EXIT(3).
	.include "common.inc"
	.text
	.global	_start
_start:
	NEGOTIATE
	PUTS	msg
	mov	3, %o0
	mov	0, %o5			! MACH_EXIT
	ta	0x80
	HALT
	.section .rodata
msg:	.asciz	"bye\n"
