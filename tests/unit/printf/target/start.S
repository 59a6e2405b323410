! Process entry under Linux: clear the frame pointer so that the frame chain ends here.
	.section .text
	.align 4
	.globl _start
	.type _start, #function
_start:
	mov	%g0, %fp
	call	lib_check_main
	 nop
	illtrap	0
	.size _start, . - _start

	.section .note.GNU-stack, "", @progbits
