/*
 * The trap table: 512 vectors of 32 bytes for traps taken at TL 0, then 512 for traps taken at
 * TL > 0. Every vector is a macro pinned to its slot with .org, so a vector that outgrows its
 * slot fails to assemble; the gaps are zeros, illtrap instructions, so a stray trap becomes an
 * illegal-instruction trap one level up.
 */
#include <arch/stack.h>
#include <arch/asi.h>
#include <arch/istate_struct.h>
#include <arch/trap_frame.h>
#include <arch/mm/tte.h>
#include <arch/sun4v/hypercall.h>

#define PSTATE_IE 0x2
#define PSTATE_PRIV 0x4
#define PSTATE_PEF 0x10
#define TL1 0x4000

/* An exception at TL 0: handler(tt, istate) through the common entry. */
.macro EXC tt, handler, flags=0
	.org \tt * 32
	mov \tt, %g2
	sethi %hi(\handler), %g1
	or %g1, %lo(\handler), %g1
	ba %xcc, trap_entry
	mov \flags, %g3
.endm

/* The same at TL > 0: the trap state is moved down to TL 1 first. */
.macro EXC_TL1 tt, handler
	.org TL1 + \tt * 32
	mov \tt, %g2
	sethi %hi(\handler), %g1
	or %g1, %lo(\handler), %g1
	ba %xcc, trap_entry_tl1
	mov 0, %g3
.endm

/* Interrupt level L: exc_dispatch(L - 1, istate), interrupts staying off until it returns. */
.macro INTERRUPT level
	.org (0x40 + \level) * 32
	mov \level - 1, %g2
	sethi %hi(exc_dispatch), %g1
	or %g1, %lo(exc_dispatch), %g1
	ba %xcc, trap_entry
	mov TRAP_FLAG_IRQ_OFF, %g3
.endm

/* Continue at another vector of the same half. */
.macro GOTO base, tt, target
	.org \base + \tt * 32
	ba,a %xcc, trap_table + \base + \target * 32
	nop
.endm

/* clean_window: zero the new window's locals and outs and count it as clean. */
.macro CLEAN_WINDOW base
	.org \base + 0x24 * 32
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

/* A kernel window to its save area on the kernel stack, and back. */
.macro SPILL_KERNEL base
	.org \base + 0x80 * 32
	stx %l0, [%sp + STACK_BIAS + 0x00]
	stx %l1, [%sp + STACK_BIAS + 0x08]
	stx %l2, [%sp + STACK_BIAS + 0x10]
	stx %l3, [%sp + STACK_BIAS + 0x18]
	stx %l4, [%sp + STACK_BIAS + 0x20]
	stx %l5, [%sp + STACK_BIAS + 0x28]
	stx %l6, [%sp + STACK_BIAS + 0x30]
	stx %l7, [%sp + STACK_BIAS + 0x38]
	stx %i0, [%sp + STACK_BIAS + 0x40]
	stx %i1, [%sp + STACK_BIAS + 0x48]
	stx %i2, [%sp + STACK_BIAS + 0x50]
	stx %i3, [%sp + STACK_BIAS + 0x58]
	stx %i4, [%sp + STACK_BIAS + 0x60]
	stx %i5, [%sp + STACK_BIAS + 0x68]
	stx %i6, [%sp + STACK_BIAS + 0x70]
	stx %i7, [%sp + STACK_BIAS + 0x78]
	saved
	retry
.endm

.macro FILL_KERNEL base
	.org \base + 0xc0 * 32
	ldx [%sp + STACK_BIAS + 0x00], %l0
	ldx [%sp + STACK_BIAS + 0x08], %l1
	ldx [%sp + STACK_BIAS + 0x10], %l2
	ldx [%sp + STACK_BIAS + 0x18], %l3
	ldx [%sp + STACK_BIAS + 0x20], %l4
	ldx [%sp + STACK_BIAS + 0x28], %l5
	ldx [%sp + STACK_BIAS + 0x30], %l6
	ldx [%sp + STACK_BIAS + 0x38], %l7
	ldx [%sp + STACK_BIAS + 0x40], %i0
	ldx [%sp + STACK_BIAS + 0x48], %i1
	ldx [%sp + STACK_BIAS + 0x50], %i2
	ldx [%sp + STACK_BIAS + 0x58], %i3
	ldx [%sp + STACK_BIAS + 0x60], %i4
	ldx [%sp + STACK_BIAS + 0x68], %i5
	ldx [%sp + STACK_BIAS + 0x70], %i6
	ldx [%sp + STACK_BIAS + 0x78], %i7
	restored
	retry
.endm

/*
 * fast_data_access_MMU_miss: a miss in context 0 at a page other than 0 gets the kernel's
 * translation of that page (template + address) and retries; everything else, and a translation
 * the hypervisor refuses, goes to the handler. The interrupted window's %o0-%o3 are kept in the
 * trap globals across the call.
 */
.macro FAST_DATA_MISS base, slow
	.org \base + 0x68 * 32
	mov SCRATCHPAD_MMU_FSA, %g1
	ldxa [%g1] ASI_SCRATCHPAD, %g1
	mov MMU_FSA_DFC, %g2
	ldxa [%g1 + %g2] ASI_REAL, %g3
	brnz,pn %g3, \slow
	mov MMU_FSA_DFA, %g2
	ldxa [%g1 + %g2] ASI_REAL, %g2
	srlx %g2, 13, %g2
	brz,pn %g2, \slow
	sllx %g2, 13, %g2
	mov %o0, %g4
	mov %o1, %g5
	mov %o2, %g6
	mov %o3, %g7
	sethi %hi(kernel_8k_tlb_data_template), %o2
	ldx [%o2 + %lo(kernel_8k_tlb_data_template)], %o2
	add %o2, %g2, %o2
	mov %g2, %o0
	mov 0, %o1
	mov MMU_FLAG_DTLB, %o3
	ta MMU_MAP_ADDR
	mov %o0, %g1
	mov %g4, %o0
	mov %g5, %o1
	mov %g6, %o2
	brnz,pn %g1, \slow
	mov %g7, %o3
	retry
.endm

/* The kernel uses every global register; these are its own, not the application's. */
	.register %g2, #scratch
	.register %g3, #scratch
	.register %g6, #scratch
	.register %g7, #scratch

	.section .text.trap_table, "ax"
	.align 0x8000
	.global trap_table
	.type trap_table, @object
trap_table:

/* Traps taken at TL 0. */
EXC 0x008, instruction_access_exception
EXC 0x009, fast_instruction_access_mmu_miss
EXC 0x00a, instruction_access_error
EXC 0x00b, instruction_access_exception
EXC 0x00c, instruction_access_exception
EXC 0x010, illegal_instruction
EXC 0x011, privileged_opcode
EXC 0x012, unimplemented_LDD
EXC 0x013, unimplemented_STD
EXC 0x014, data_access_exception
EXC 0x015, data_access_exception
EXC 0x016, data_access_exception
EXC 0x017, data_access_exception
EXC 0x020, fp_disabled
EXC 0x021, fp_exception_ieee_754
EXC 0x022, fp_exception_other
EXC 0x023, tag_overflow
CLEAN_WINDOW 0
EXC 0x028, division_by_zero
EXC 0x030, data_access_exception
GOTO 0, 0x031, 0x068
EXC 0x032, data_access_error
EXC 0x034, mem_address_not_aligned
EXC 0x035, LDDF_mem_address_not_aligned
EXC 0x036, STDF_mem_address_not_aligned
EXC 0x037, privileged_action
EXC 0x038, LDQF_mem_address_not_aligned
EXC 0x039, STQF_mem_address_not_aligned
INTERRUPT 1
INTERRUPT 2
INTERRUPT 3
INTERRUPT 4
INTERRUPT 5
INTERRUPT 6
INTERRUPT 7
INTERRUPT 8
INTERRUPT 9
INTERRUPT 10
INTERRUPT 11
INTERRUPT 12
INTERRUPT 13
INTERRUPT 14
INTERRUPT 15
EXC 0x064, fast_instruction_access_mmu_miss
FAST_DATA_MISS 0, data_miss_slow
EXC 0x06c, fast_data_access_protection
EXC 0x07c, cpu_mondo, TRAP_FLAG_IRQ_OFF
SPILL_KERNEL 0
FILL_KERNEL 0

/* Traps taken at TL > 0. */
EXC_TL1 0x008, instruction_access_exception
EXC_TL1 0x009, fast_instruction_access_mmu_miss
EXC_TL1 0x00a, instruction_access_error
EXC_TL1 0x010, illegal_instruction
EXC_TL1 0x014, data_access_exception
EXC_TL1 0x015, data_access_exception
EXC_TL1 0x016, data_access_exception
EXC_TL1 0x017, data_access_exception
CLEAN_WINDOW TL1
EXC_TL1 0x028, division_by_zero
EXC_TL1 0x030, data_access_exception
GOTO TL1, 0x031, 0x068
EXC_TL1 0x032, data_access_error
EXC_TL1 0x034, mem_address_not_aligned
EXC_TL1 0x035, LDDF_mem_address_not_aligned
EXC_TL1 0x036, STDF_mem_address_not_aligned
EXC_TL1 0x037, privileged_action
EXC_TL1 0x038, LDQF_mem_address_not_aligned
EXC_TL1 0x039, STQF_mem_address_not_aligned
EXC_TL1 0x064, fast_instruction_access_mmu_miss
FAST_DATA_MISS TL1, data_miss_slow_tl1
EXC_TL1 0x06c, fast_data_access_protection
SPILL_KERNEL TL1
FILL_KERNEL TL1
	.org 0x8000
	.size trap_table, 0x8000

	.text
	.align 32

data_miss_slow:
	mov 0x68, %g2
	sethi %hi(fast_data_access_mmu_miss), %g1
	or %g1, %lo(fast_data_access_mmu_miss), %g1
	ba %xcc, trap_entry
	mov 0, %g3

data_miss_slow_tl1:
	mov 0x68, %g2
	sethi %hi(fast_data_access_mmu_miss), %g1
	or %g1, %lo(fast_data_access_mmu_miss), %g1
	ba %xcc, trap_entry_tl1
	mov 0, %g3

/*
 * A trap taken at TL > 0 is handled as if taken at TL 0 from the state that trapped: its trap
 * state moves to TL 1 and the common entry takes over. Such traps end in a panic report.
 */
	.type trap_entry_tl1, @function
trap_entry_tl1:
	rdpr %tstate, %g4
	rdpr %tpc, %g5
	rdpr %tnpc, %g6
	wrpr %g0, 1, %tl
	wrpr %g4, 0, %tstate
	wrpr %g5, 0, %tpc
	wrpr %g6, 0, %tnpc
	ba,a %xcc, trap_entry
	nop
	.size trap_entry_tl1, . - trap_entry_tl1

/*
 * The common entry, at TL 1 with the trap globals: %g1 the handler, %g2 its number, %g3 the
 * TRAP_FLAG_* bits. It opens a trap frame on the kernel stack, saves the interrupted state in it
 * as the istate_t, drops to GL 0 and calls handler(number, istate); on return it restores
 * everything and resumes the interrupted code.
 *
 * The trap state is taken into the trap globals and TL drops to 0 before the first save and the
 * first store: a spill or a TLB miss of the kernel stack then traps to TL 1 and is handled,
 * where at TL 2 it would be a trap at the highest trap level.
 */
	.global trap_entry
	.type trap_entry, @function
trap_entry:
	rdpr %tstate, %g4
	rdpr %tpc, %g5
	rdpr %tnpc, %g6
	wrpr %g0, 0, %tl
	/* Traps from user space come with user space; the kernel stack is the current one here. */
	save %sp, -TRAP_FRAME_SIZE, %sp
	mov %g1, %l0
	mov %g2, %l1
	mov %g3, %l2
	mov %g4, %l4
	add %sp, STACK_BIAS + TRAP_FRAME_ISTATE, %l3
	stx %g4, [%l3 + ISTATE_OFFSET_TSTATE]
	stx %g5, [%l3 + ISTATE_OFFSET_TPC]
	stx %g6, [%l3 + ISTATE_OFFSET_TNPC]
	rd %y, %g4
	stx %g4, [%sp + STACK_BIAS + TRAP_FRAME_Y]

	/* The interrupted code's globals, which the handler may clobber. */
	wrpr %g0, 0, %gl
	stx %g1, [%sp + STACK_BIAS + TRAP_FRAME_G1 + 0x00]
	stx %g2, [%sp + STACK_BIAS + TRAP_FRAME_G1 + 0x08]
	stx %g3, [%sp + STACK_BIAS + TRAP_FRAME_G1 + 0x10]
	stx %g4, [%sp + STACK_BIAS + TRAP_FRAME_G1 + 0x18]
	stx %g5, [%sp + STACK_BIAS + TRAP_FRAME_G1 + 0x20]
	stx %g6, [%sp + STACK_BIAS + TRAP_FRAME_G1 + 0x28]
	stx %g7, [%sp + STACK_BIAS + TRAP_FRAME_G1 + 0x30]

	/*
	 * Privileged, with the interrupted code's FPU enable (so what the handler does to it is what
	 * the exit carries back), and interrupts on unless this is an interrupt-level trap: those
	 * keep them off until the handler has cleared its cause.
	 */
	srlx %l4, TSTATE_PSTATE_SHIFT, %g1
	and %g1, PSTATE_PEF, %g1
	or %g1, PSTATE_PRIV, %g1
	andcc %l2, TRAP_FLAG_IRQ_OFF, %g0
	bnz,a %xcc, 1f
	nop
	or %g1, PSTATE_IE, %g1
1:	wrpr %g1, 0, %pstate

	mov %l1, %o0
	call %l0
	mov %l3, %o1

	rdpr %pstate, %g1
	andn %g1, PSTATE_IE, %g1
	wrpr %g1, 0, %pstate
	ldx [%sp + STACK_BIAS + TRAP_FRAME_Y], %g1
	wr %g1, 0, %y
	ldx [%sp + STACK_BIAS + TRAP_FRAME_G1 + 0x00], %g1
	ldx [%sp + STACK_BIAS + TRAP_FRAME_G1 + 0x08], %g2
	ldx [%sp + STACK_BIAS + TRAP_FRAME_G1 + 0x10], %g3
	ldx [%sp + STACK_BIAS + TRAP_FRAME_G1 + 0x18], %g4
	ldx [%sp + STACK_BIAS + TRAP_FRAME_G1 + 0x20], %g5
	ldx [%sp + STACK_BIAS + TRAP_FRAME_G1 + 0x28], %g6
	ldx [%sp + STACK_BIAS + TRAP_FRAME_G1 + 0x30], %g7

	wrpr %g0, 1, %gl
	ldx [%l3 + ISTATE_OFFSET_TSTATE], %g1
	ldx [%l3 + ISTATE_OFFSET_TPC], %g2
	ldx [%l3 + ISTATE_OFFSET_TNPC], %g3
	mov %l2, %g4
	/* Still at TL 0, so a fill trap here has a trap level to go to. */
	restore

	/*
	 * The thread may have been switched away and back meanwhile, landing in another window:
	 * resume in the window we are in, and with the FPU enable as it is now.
	 */
	rdpr %cwp, %g5
	andn %g1, TSTATE_CWP_MASK, %g1
	or %g1, %g5, %g1
	rdpr %pstate, %g5
	and %g5, PSTATE_PEF, %g5
	sllx %g5, TSTATE_PSTATE_SHIFT, %g5
	sethi %hi(TSTATE_PEF_BIT), %g6
	andn %g1, %g6, %g1
	or %g1, %g5, %g1

	wrpr %g0, 1, %tl
	wrpr %g1, 0, %tstate
	wrpr %g2, 0, %tpc
	wrpr %g3, 0, %tnpc
	andcc %g4, TRAP_FLAG_DONE, %g0
	bnz %xcc, 2f
	nop
	retry
2:	done
	.size trap_entry, . - trap_entry
