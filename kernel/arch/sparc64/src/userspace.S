/* The way into user space for a thread's first time there. */
#include <arch/stack.h>
#include <arch/asi.h>
#include <arch/trap_frame.h>
#include <arch/trap/regwin.h>

	.register %g2, #scratch
	.register %g3, #scratch
	.register %g6, #scratch
	.register %g7, #ignore

	.text
	.align 4

/*
 * void switch_to_userspace(uintptr_t entry, uintptr_t sp, uintptr_t uarg)
 *
 * With interrupts disabled: opens a frame below the user's stack pointer in a window that becomes
 * the user's first, writes the kernel's windows to the kernel stack, and returns to user mode at
 * entry with uarg in %o0, zero in %o1 and every other window register clear. The windows the user
 * opens later are cleaned by the clean_window trap before they are used.
 */
	.global switch_to_userspace
	.type switch_to_userspace, @function
switch_to_userspace:
	save %o1, -STACK_FRAME_MIN, %sp
	flushw
	mov %i0, %g1
	mov %i2, %o0
	clr %o1
	clr %o2
	clr %o3
	clr %o4
	clr %o5
	clr %o7
	clr %i0
	clr %i1
	clr %i2
	clr %i3
	clr %i4
	clr %i5
	clr %i6
	clr %i7
	clr %l0
	clr %l1
	clr %l2
	clr %l3
	clr %l4
	clr %l5
	clr %l6
	clr %l7
	wrpr %g0, 0, %cleanwin
	wrpr %g0, 0, %canrestore
	wrpr %g0, 0, %otherwin
	wrpr %g0, NWINDOWS - 2, %cansave
	wrpr %g0, WSTATE_USER, %wstate
	/*
	 * The window below this one is where a SAVE goes without a clean_window trap once the
	 * first spill has made room: it holds the kernel's locals until zeroed.
	 */
	rdpr %cwp, %g3
	sub %g3, 1, %g2
	and %g2, NWINDOWS - 1, %g2
	wrpr %g2, 0, %cwp
	CLEAR_LOCALS
	wrpr %g3, 0, %cwp

	/* User mode, interrupts on, the FPU as the scheduler left it, ASI_PRIMARY; this window. */
	rdpr %pstate, %g2
	and %g2, 0x10, %g2
	or %g2, 0x2, %g2
	sllx %g2, 8, %g2
	sethi %hi(0x80000000), %g3
	or %g2, %g3, %g2
	rdpr %cwp, %g3
	or %g2, %g3, %g2

	wrpr %g0, 1, %tl
	wrpr %g2, 0, %tstate
	wrpr %g1, 0, %tnpc
	/* The user's context becomes the primary one, at TL 1 where fetches use the nucleus. */
	mov VA_SECONDARY_CONTEXT_REG, %g3
	ldxa [%g3] ASI_MMU, %g3
	mov VA_PRIMARY_CONTEXT_REG, %g2
	stxa %g3, [%g2] ASI_MMU
	membar #Sync
	clr %g1
	clr %g2
	clr %g3
	clr %g4
	clr %g5
	clr %g6
	clr %g7
	done
	.size switch_to_userspace, . - switch_to_userspace
