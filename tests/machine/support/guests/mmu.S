! Maps a data page with MMU_MAP_ADDR, stores through it, reads it back, demaps it; prints "ok".
#include "common.inc"
	.text
	.global	_start
_start:
	andn	%o0, 1, %g1		! physmem_base
	NEGOTIATE
	set	0x800000, %g2
	add	%g1, %g2, %g2		! real address of the page
	sethi	%hi(TTE_V >> 32), %g3
	sllx	%g3, 32, %g3
	or	%g2, %g3, %g3
	or	%g3, TTE_CP | TTE_CV | TTE_P | TTE_W | TTE_SZ_8K, %g3
	set	0x2000000, %o0
	mov	0, %o1			! context 0
	mov	%g3, %o2
	mov	MAP_DTLB, %o3
	ta	MMU_MAP_ADDR
	brnz	%o0, fail
	 nop
	set	0x2000000, %g4
	set	0x12345678, %g5
	stx	%g5, [%g4 + 8]
	ldx	[%g4 + 8], %g6
	cmp	%g5, %g6
	bne	%xcc, fail
	 nop
	mov	0, %o0
	mov	0, %o1
	set	0x2000000, %o2
	mov	0, %o3
	mov	MAP_DTLB, %o4
	mov	MMU_DEMAP_PAGE, %o5
	ta	FAST_TRAP
	brnz	%o0, fail
	 nop
	PUTS	ok
	HALT
fail:
	PUTS	bad
	HALT
	.section .rodata
ok:	.asciz	"ok\n"
bad:	.asciz	"bad\n"
