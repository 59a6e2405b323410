! Runs for ever without halting.
	.text
	.global	_start
_start:
1:	add	%l0, 1, %l0
	ba	1b
	 add	%l1, 2, %l1
