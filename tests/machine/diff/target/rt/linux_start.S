! Process entry of the Linux user runtime: the kernel leaves a biased stack pointer with a
! register save area above it; clear the frame pointer so the chain ends here.
	.section .text
	.align 4
	.globl _start
	.type _start, #function
_start:
	mov	%g0, %fp
	call	linux_main
	 nop
	! linux_main does not return
	illtrap	0
	.size _start, . - _start

	.section .note.GNU-stack, "", @progbits
