/* Register-window trap handlers: spill, fill and clean_window bodies, as assembler macros. */
#pragma once

#include <arch/asi.h>
#include <arch/stack.h>

#ifdef __ASSEMBLER__

/*
 * A window's locals and ins to and from the 16 doublewords of its 64-bit save area at base
 * (%sp+STACK_BIAS for a frame, or a register holding a buffer address). The _ASI forms go
 * through %asi, which the caller sets.
 */
.macro WINDOW_STORE base
	stx %l0, [\base + 0x00]
	stx %l1, [\base + 0x08]
	stx %l2, [\base + 0x10]
	stx %l3, [\base + 0x18]
	stx %l4, [\base + 0x20]
	stx %l5, [\base + 0x28]
	stx %l6, [\base + 0x30]
	stx %l7, [\base + 0x38]
	stx %i0, [\base + 0x40]
	stx %i1, [\base + 0x48]
	stx %i2, [\base + 0x50]
	stx %i3, [\base + 0x58]
	stx %i4, [\base + 0x60]
	stx %i5, [\base + 0x68]
	stx %i6, [\base + 0x70]
	stx %i7, [\base + 0x78]
.endm

.macro WINDOW_LOAD base
	ldx [\base + 0x00], %l0
	ldx [\base + 0x08], %l1
	ldx [\base + 0x10], %l2
	ldx [\base + 0x18], %l3
	ldx [\base + 0x20], %l4
	ldx [\base + 0x28], %l5
	ldx [\base + 0x30], %l6
	ldx [\base + 0x38], %l7
	ldx [\base + 0x40], %i0
	ldx [\base + 0x48], %i1
	ldx [\base + 0x50], %i2
	ldx [\base + 0x58], %i3
	ldx [\base + 0x60], %i4
	ldx [\base + 0x68], %i5
	ldx [\base + 0x70], %i6
	ldx [\base + 0x78], %i7
.endm

.macro WINDOW_STORE_ASI base
	stxa %l0, [\base + 0x00] %asi
	stxa %l1, [\base + 0x08] %asi
	stxa %l2, [\base + 0x10] %asi
	stxa %l3, [\base + 0x18] %asi
	stxa %l4, [\base + 0x20] %asi
	stxa %l5, [\base + 0x28] %asi
	stxa %l6, [\base + 0x30] %asi
	stxa %l7, [\base + 0x38] %asi
	stxa %i0, [\base + 0x40] %asi
	stxa %i1, [\base + 0x48] %asi
	stxa %i2, [\base + 0x50] %asi
	stxa %i3, [\base + 0x58] %asi
	stxa %i4, [\base + 0x60] %asi
	stxa %i5, [\base + 0x68] %asi
	stxa %i6, [\base + 0x70] %asi
	stxa %i7, [\base + 0x78] %asi
.endm

.macro WINDOW_LOAD_ASI base
	ldxa [\base + 0x00] %asi, %l0
	ldxa [\base + 0x08] %asi, %l1
	ldxa [\base + 0x10] %asi, %l2
	ldxa [\base + 0x18] %asi, %l3
	ldxa [\base + 0x20] %asi, %l4
	ldxa [\base + 0x28] %asi, %l5
	ldxa [\base + 0x30] %asi, %l6
	ldxa [\base + 0x38] %asi, %l7
	ldxa [\base + 0x40] %asi, %i0
	ldxa [\base + 0x48] %asi, %i1
	ldxa [\base + 0x50] %asi, %i2
	ldxa [\base + 0x58] %asi, %i3
	ldxa [\base + 0x60] %asi, %i4
	ldxa [\base + 0x68] %asi, %i5
	ldxa [\base + 0x70] %asi, %i6
	ldxa [\base + 0x78] %asi, %i7
.endm

/* spill_n / fill_n of a privileged window: its frame at the biased %sp. */
.macro SPILL_64
	WINDOW_STORE %sp+STACK_BIAS
	saved
	retry
.endm

.macro FILL_64
	WINDOW_LOAD %sp+STACK_BIAS
	restored
	retry
.endm

/*
 * The same for a user window: the handler runs in the nucleus context, the stack is the user's,
 * so the accesses go as if user, with the user's permissions.
 */
.macro SPILL_64_AIUP
	wr %g0, ASI_AIUP, %asi
	WINDOW_STORE_ASI %sp+STACK_BIAS
	saved
	retry
.endm

.macro FILL_64_AIUP
	wr %g0, ASI_AIUP, %asi
	WINDOW_LOAD_ASI %sp+STACK_BIAS
	restored
	retry
.endm

.macro CLEAR_LOCALS
	clr %l0
	clr %l1
	clr %l2
	clr %l3
	clr %l4
	clr %l5
	clr %l6
	clr %l7
.endm

/* clean_window: the handler runs in the new window; count it clean and hand it over zeroed. */
.macro CLEAN_NEW_WINDOW
	rdpr %cleanwin, %l0
	add %l0, 1, %l0
	wrpr %l0, 0, %cleanwin
	clr %l0
	clr %l1
	clr %l2
	clr %l3
	clr %l4
	clr %l5
	clr %l6
	clr %l7
	clr %o0
	clr %o1
	clr %o2
	clr %o3
	clr %o4
	clr %o5
	clr %o6
	clr %o7
	retry
.endm

#endif
