/* Floating-point state: the 32 double registers and FSR of a thread. */
	.register %g2, #scratch
	.text
	.align 4

.macro FP_STORE_ALL
	std %f0, [%o0 + 0x00]
	std %f2, [%o0 + 0x08]
	std %f4, [%o0 + 0x10]
	std %f6, [%o0 + 0x18]
	std %f8, [%o0 + 0x20]
	std %f10, [%o0 + 0x28]
	std %f12, [%o0 + 0x30]
	std %f14, [%o0 + 0x38]
	std %f16, [%o0 + 0x40]
	std %f18, [%o0 + 0x48]
	std %f20, [%o0 + 0x50]
	std %f22, [%o0 + 0x58]
	std %f24, [%o0 + 0x60]
	std %f26, [%o0 + 0x68]
	std %f28, [%o0 + 0x70]
	std %f30, [%o0 + 0x78]
	std %f32, [%o0 + 0x80]
	std %f34, [%o0 + 0x88]
	std %f36, [%o0 + 0x90]
	std %f38, [%o0 + 0x98]
	std %f40, [%o0 + 0xa0]
	std %f42, [%o0 + 0xa8]
	std %f44, [%o0 + 0xb0]
	std %f46, [%o0 + 0xb8]
	std %f48, [%o0 + 0xc0]
	std %f50, [%o0 + 0xc8]
	std %f52, [%o0 + 0xd0]
	std %f54, [%o0 + 0xd8]
	std %f56, [%o0 + 0xe0]
	std %f58, [%o0 + 0xe8]
	std %f60, [%o0 + 0xf0]
	std %f62, [%o0 + 0xf8]
.endm

.macro FP_LOAD_ALL
	ldd [%o0 + 0x00], %f0
	ldd [%o0 + 0x08], %f2
	ldd [%o0 + 0x10], %f4
	ldd [%o0 + 0x18], %f6
	ldd [%o0 + 0x20], %f8
	ldd [%o0 + 0x28], %f10
	ldd [%o0 + 0x30], %f12
	ldd [%o0 + 0x38], %f14
	ldd [%o0 + 0x40], %f16
	ldd [%o0 + 0x48], %f18
	ldd [%o0 + 0x50], %f20
	ldd [%o0 + 0x58], %f22
	ldd [%o0 + 0x60], %f24
	ldd [%o0 + 0x68], %f26
	ldd [%o0 + 0x70], %f28
	ldd [%o0 + 0x78], %f30
	ldd [%o0 + 0x80], %f32
	ldd [%o0 + 0x88], %f34
	ldd [%o0 + 0x90], %f36
	ldd [%o0 + 0x98], %f38
	ldd [%o0 + 0xa0], %f40
	ldd [%o0 + 0xa8], %f42
	ldd [%o0 + 0xb0], %f44
	ldd [%o0 + 0xb8], %f46
	ldd [%o0 + 0xc0], %f48
	ldd [%o0 + 0xc8], %f50
	ldd [%o0 + 0xd0], %f52
	ldd [%o0 + 0xd8], %f54
	ldd [%o0 + 0xe0], %f56
	ldd [%o0 + 0xe8], %f58
	ldd [%o0 + 0xf0], %f60
	ldd [%o0 + 0xf8], %f62
.endm

/* void fpu_context_save(fpu_context_t *ctx) */
	.global fpu_context_save
	.type fpu_context_save, @function
fpu_context_save:
	FP_STORE_ALL
	stx %fsr, [%o0 + 0x100]
	retl
	nop
	.size fpu_context_save, . - fpu_context_save

/* void fpu_context_restore(fpu_context_t *ctx) */
	.global fpu_context_restore
	.type fpu_context_restore, @function
fpu_context_restore:
	FP_LOAD_ALL
	ldx [%o0 + 0x100], %fsr
	retl
	nop
	.size fpu_context_restore, . - fpu_context_restore
