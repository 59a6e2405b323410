! Takes a trap at the highest trap level: the processor enters error state.
	.text
	.global	_start
_start:
	mov	0x123, %l3
	wrpr	%g0, 2, %tl
	.global	fault
fault:
	illtrap	0
