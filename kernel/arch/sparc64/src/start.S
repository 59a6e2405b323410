/* Kernel entry, for now: stop with interrupts disabled. */
	.section .text.start, "ax"
	.global kernel_image_start
kernel_image_start:
	wrpr %g0, 0, %pstate
0:	ba,a 0b
	nop
