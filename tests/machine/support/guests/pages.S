! Straight-line code running across a page boundary, in a loop, then halts.
	.text
	.global	_start
_start:
	mov	50, %l0
	ba	1f
	 nop
	.balign	8192
	.skip	8192 - 24
1:	add	%l1, 1, %l1
	add	%l2, 2, %l2
	add	%l3, 3, %l3
	add	%l4, 4, %l4		! the first instruction of the next page
	add	%l5, 5, %l5
	subcc	%l0, 1, %l0
	bne	1b
	 add	%l6, 6, %l6
	.global	done
done:	ba	done
	 nop
