! Prints a greeting and halts.
#include "common.inc"
	.text
	.global	_start
	.type	_start, #function
_start:
	NEGOTIATE
	PUTS	msg
	.global	done
done:
	HALT
	.size	_start, . - _start
	.section .rodata
msg:	.asciz	"hello from the guest\n"
