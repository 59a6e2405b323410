! A prompt: echoes each input line after "> "; "q" prints "bye" and halts.
#include "common.inc"
	.text
	.global	_start
_start:
	NEGOTIATE
	PUTS	prompt
loop:
	mov	CONS_GETCHAR, %o5
	ta	FAST_TRAP
	brnz	%o0, loop		! EWOULDBLOCK: ask again
	 nop
	cmp	%o1, 113		! 'q'
	be	quit
	 mov	%o1, %l1
	mov	%l1, %o0
	mov	CONS_PUTCHAR, %o5
	ta	FAST_TRAP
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
