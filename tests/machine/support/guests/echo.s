! A prompt: echoes each input line after "> "; "q" prints "bye" and halts.
	.include "common.inc"
	.text
	.global	_start
_start:
	NEGOTIATE
	PUTS	prompt
loop:
	mov	0x60, %o5		! CONS_GETCHAR
	ta	0x80
	brnz	%o0, loop		! EWOULDBLOCK: ask again
	 nop
	cmp	%o1, 113		! 'q'
	be	quit
	 mov	%o1, %l1
	mov	%l1, %o0
	mov	0x61, %o5		! CONS_PUTCHAR
	ta	0x80
	cmp	%l1, 10
	bne	loop
	 nop
	PUTS	prompt
	ba	loop
	 nop
quit:
	PUTS	bye
	HALT
	.section .rodata
prompt:	.asciz	"> "
bye:	.asciz	"bye\n"
