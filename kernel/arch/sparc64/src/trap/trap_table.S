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
#include <arch/mm/kernel_mmu.h>
#include <arch/sun4v/hypercall.h>
#include <arch/trap/regwin.h>
#include <arch/trap/trap_types.h>
#include <arch/regdef.h>
#include <arch/syscall_entry.h>

#define TL1 0x4000
/* sysarg_t syscall_handler(sysarg_t a1, ..., sysarg_t a6, sysarg_t id) */
#define SYSCALL_HANDLER syscall_handler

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
	.org TT_INTERRUPT_LEVEL(\level) * 32
	mov \level - 1, %g2
	sethi %hi(exc_dispatch), %g1
	or %g1, %lo(exc_dispatch), %g1
	ba %xcc, trap_entry
	mov TRAP_FLAG_IRQ_OFF, %g3
.endm

/*
 * Trap instruction n (0 to 127) from user space: a system call with number n. A number of the
 * table enters syscall_fast_entry with its table slot in %g1 and the trap state in %g4; the
 * others, and a trap instruction in the kernel, take the common entry to syscall_handler.
 */
.macro SYSCALL n
	.org TT_TRAP_INSTRUCTION(\n) * 32
	.if \n < SYSCALL_TABLE_ENTRIES
	rdpr %tstate, %g4
	sethi %hi(syscall_table + 8 * \n), %g1
	andcc %g4, TSTATE_PRIV_BIT, %g0
	bnz,pn %xcc, syscall_from_kernel
	or %g1, %lo(syscall_table + 8 * \n), %g1
	ba,pt %xcc, syscall_fast_entry
	mov VA_PRIMARY_CONTEXT_REG, %g2
	.else
	mov \n, %g2
	sethi %hi(SYSCALL_HANDLER), %g1
	or %g1, %lo(SYSCALL_HANDLER), %g1
	ba %xcc, trap_entry
	mov TRAP_FLAG_DONE | TRAP_FLAG_SYSCALL, %g3
	.endif
.endm

/* Continue at another vector of the same half. */
.macro GOTO base, tt, target
	.org \base + \tt * 32
	ba,a %xcc, trap_table + \base + \target * 32
	nop
.endm

/* clean_window: zero the new window's locals and outs and count it as clean. */
.macro CLEAN_WINDOW base
	.org \base + TT_CLEAN_WINDOW * 32
	CLEAN_NEW_WINDOW
.endm

/* A kernel window to its save area on the kernel stack, and back. */
.macro SPILL_KERNEL base
	.org \base + TT_SPILL_NORMAL(0) * 32
	SPILL_64
.endm

.macro FILL_KERNEL base
	.org \base + TT_FILL_NORMAL(0) * 32
	FILL_64
.endm

/* A window into the thread's window buffer, at the fill position kept in a scratchpad register. */
.macro SPILL_TO_BUFFER base, tt
	.org \base + \tt * 32
	mov SCRATCHPAD_WBUF, %g1
	ldxa [%g1] ASI_SCRATCHPAD, %g2
	WINDOW_STORE %g2
	add %g2, UWB_WINDOW, %g2
	stxa %g2, [%g1] ASI_SCRATCHPAD
	saved
	retry
.endm

/* A user window to and from its save area on the user stack, with user permissions. */
.macro SPILL_USER base
	.org \base + TT_SPILL_NORMAL(1) * 32
	SPILL_64_AIUP
.endm

.macro FILL_USER base
	.org \base + TT_FILL_NORMAL(1) * 32
	FILL_64_AIUP
.endm

/*
 * fast_data_access_MMU_miss: a miss in context 0 at a page other than 0 gets the kernel's
 * translation of that page (template + address) and retries; everything else, and a translation
 * the hypervisor refuses, goes to the handler. The interrupted window's %o0-%o3 are kept in the
 * trap globals across the call.
 *
 * Taken at TL > 0 (a spill or fill of a kernel window, or into a thread's window buffer, missing
 * the page it stores to) this handler runs at the highest global level, which the interrupted
 * spill or fill shares: it has just overwritten that handler's globals (its buffer pointer and
 * scratchpad index among them). So the spill or fill is not resumed but started again: TL 1's
 * trap state still names the SAVE or RESTORE that needed the window, and that instruction runs
 * again, with the page in the TLB now.
 */
.macro FAST_DATA_MISS base, slow, resume_tl=0
	.org \base + TT_FAST_DATA_ACCESS_MMU_MISS * 32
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
	mov MAP_DTLB, %o3
	ta MMU_MAP_ADDR
	mov %o0, %g1
	mov %g4, %o0
	mov %g5, %o1
	mov %g6, %o2
	brnz,pn %g1, \slow
	mov %g7, %o3
	.if \resume_tl
	wrpr %g0, \resume_tl, %tl
	.endif
	retry
.endm

/* An MMU trap the kernel handles out of line. */
.macro MMU_TRAP base, tt, target
	.org \base + \tt * 32
	ba,a %xcc, \target
	nop
.endm

/*
 * handler(page_and_context, istate) through the common entry: the fault address from the fault
 * status area (at offset fa, context at fc) with the context in the low 13 bits, read here before
 * a miss on the way in could overwrite the area.
 */
.macro MMU_SLOW handler, fa, fc, entry
	mov SCRATCHPAD_MMU_FSA, %g1
	ldxa [%g1] ASI_SCRATCHPAD, %g1
	mov \fa, %g2
	ldxa [%g1 + %g2] ASI_REAL, %g2
	mov \fc, %g3
	ldxa [%g1 + %g3] ASI_REAL, %g3
	srlx %g2, 13, %g2
	sllx %g2, 13, %g2
	or %g2, %g3, %g2
	sethi %hi(\handler), %g1
	or %g1, %lo(\handler), %g1
	ba %xcc, \entry
	mov 0, %g3
.endm

/* The kernel uses every global register; these are its own, not the application's. */
	.register %g2, #scratch
	.register %g3, #scratch
	.register %g6, #scratch
	.register %g7, #ignore

	.section .text.trap_table, "ax"
	.align 0x8000
	.global trap_table
	.type trap_table, @object
trap_table:

/* Traps taken at TL 0. */
EXC TT_INSTRUCTION_ACCESS_EXCEPTION, instruction_access_exception
GOTO 0, TT_INSTRUCTION_ACCESS_MMU_MISS, TT_FAST_INSTRUCTION_ACCESS_MMU_MISS
EXC TT_INSTRUCTION_ACCESS_ERROR, instruction_access_error
EXC TT_IAE_UNAUTH_ACCESS, instruction_access_exception
EXC TT_IAE_NFO_PAGE, instruction_access_exception
EXC TT_ILLEGAL_INSTRUCTION, illegal_instruction
EXC TT_PRIVILEGED_OPCODE, privileged_opcode
EXC TT_UNIMPLEMENTED_LDD, unimplemented_LDD
EXC TT_UNIMPLEMENTED_STD, unimplemented_STD
EXC TT_DAE_INVALID_ASI, data_access_exception
EXC TT_DAE_PRIVILEGE_VIOLATION, data_access_exception
EXC TT_DAE_NC_PAGE, data_access_exception
EXC TT_DAE_NFO_PAGE, data_access_exception
EXC TT_FP_DISABLED, fp_disabled
EXC TT_FP_EXCEPTION_IEEE_754, fp_exception_ieee_754
EXC TT_FP_EXCEPTION_OTHER, fp_exception_other
EXC TT_TAG_OVERFLOW, tag_overflow
CLEAN_WINDOW 0
EXC TT_DIVISION_BY_ZERO, division_by_zero
EXC TT_DATA_ACCESS_EXCEPTION, data_access_exception
GOTO 0, TT_DATA_ACCESS_MMU_MISS, TT_FAST_DATA_ACCESS_MMU_MISS
EXC TT_DATA_ACCESS_ERROR, data_access_error
EXC TT_MEM_ADDRESS_NOT_ALIGNED, mem_address_not_aligned
EXC TT_LDDF_MEM_ADDRESS_NOT_ALIGNED, LDDF_mem_address_not_aligned
EXC TT_STDF_MEM_ADDRESS_NOT_ALIGNED, STDF_mem_address_not_aligned
EXC TT_PRIVILEGED_ACTION, privileged_action
EXC TT_LDQF_MEM_ADDRESS_NOT_ALIGNED, LDQF_mem_address_not_aligned
EXC TT_STQF_MEM_ADDRESS_NOT_ALIGNED, STQF_mem_address_not_aligned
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
MMU_TRAP 0, TT_FAST_INSTRUCTION_ACCESS_MMU_MISS, insn_miss_slow
FAST_DATA_MISS 0, data_miss_slow
MMU_TRAP 0, TT_FAST_DATA_ACCESS_PROTECTION, protection_slow
EXC TT_CPU_MONDO, cpu_mondo, TRAP_FLAG_IRQ_OFF
EXC TT_DEV_MONDO, dev_mondo, TRAP_FLAG_IRQ_OFF
SPILL_KERNEL 0
SPILL_USER 0
SPILL_TO_BUFFER 0, TT_SPILL_NORMAL(2)
SPILL_TO_BUFFER 0, TT_SPILL_OTHER(0)
FILL_KERNEL 0
FILL_USER 0
.irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,60,61,62,63,64,65,66,67,68,69,70,71,72,73,74,75,76,77,78,79,80,81,82,83,84,85,86,87,88,89,90,91,92,93,94,95,96,97,98,99,100,101,102,103,104,105,106,107,108,109,110,111,112,113,114,115,116,117,118,119,120,121,122,123,124,125,126,127
SYSCALL \n
.endr

/* Traps taken at TL > 0. */
EXC_TL1 TT_INSTRUCTION_ACCESS_EXCEPTION, instruction_access_exception
GOTO TL1, TT_INSTRUCTION_ACCESS_MMU_MISS, TT_FAST_INSTRUCTION_ACCESS_MMU_MISS
EXC_TL1 TT_INSTRUCTION_ACCESS_ERROR, instruction_access_error
EXC_TL1 TT_ILLEGAL_INSTRUCTION, illegal_instruction
EXC_TL1 TT_DAE_INVALID_ASI, data_access_exception
EXC_TL1 TT_DAE_PRIVILEGE_VIOLATION, data_access_exception
EXC_TL1 TT_DAE_NC_PAGE, data_access_exception
EXC_TL1 TT_DAE_NFO_PAGE, data_access_exception
CLEAN_WINDOW TL1
EXC_TL1 TT_DIVISION_BY_ZERO, division_by_zero
EXC_TL1 TT_DATA_ACCESS_EXCEPTION, data_access_exception
GOTO TL1, TT_DATA_ACCESS_MMU_MISS, TT_FAST_DATA_ACCESS_MMU_MISS
EXC_TL1 TT_DATA_ACCESS_ERROR, data_access_error
EXC_TL1 TT_MEM_ADDRESS_NOT_ALIGNED, mem_address_not_aligned
EXC_TL1 TT_LDDF_MEM_ADDRESS_NOT_ALIGNED, LDDF_mem_address_not_aligned
EXC_TL1 TT_STDF_MEM_ADDRESS_NOT_ALIGNED, STDF_mem_address_not_aligned
EXC_TL1 TT_PRIVILEGED_ACTION, privileged_action
EXC_TL1 TT_LDQF_MEM_ADDRESS_NOT_ALIGNED, LDQF_mem_address_not_aligned
EXC_TL1 TT_STQF_MEM_ADDRESS_NOT_ALIGNED, STQF_mem_address_not_aligned
MMU_TRAP TL1, TT_FAST_INSTRUCTION_ACCESS_MMU_MISS, insn_miss_slow_tl1
FAST_DATA_MISS TL1, data_miss_slow_tl1, 1
MMU_TRAP TL1, TT_FAST_DATA_ACCESS_PROTECTION, protection_slow_tl1
SPILL_KERNEL TL1
SPILL_USER TL1
SPILL_TO_BUFFER TL1, TT_SPILL_NORMAL(2)
SPILL_TO_BUFFER TL1, TT_SPILL_OTHER(0)
FILL_KERNEL TL1
FILL_USER TL1
	.org 0x8000
	.size trap_table, 0x8000

	.text
	.align 32

data_miss_slow:
	MMU_SLOW fast_data_access_mmu_miss, MMU_FSA_DFA, MMU_FSA_DFC, trap_entry
data_miss_slow_tl1:
	MMU_SLOW fast_data_access_mmu_miss, MMU_FSA_DFA, MMU_FSA_DFC, trap_entry_tl1
insn_miss_slow:
	MMU_SLOW fast_instruction_access_mmu_miss, MMU_FSA_IFA, MMU_FSA_IFC, trap_entry
insn_miss_slow_tl1:
	MMU_SLOW fast_instruction_access_mmu_miss, MMU_FSA_IFA, MMU_FSA_IFC, trap_entry_tl1
protection_slow:
	MMU_SLOW fast_data_access_protection, MMU_FSA_DFA, MMU_FSA_DFC, trap_entry
protection_slow_tl1:
	MMU_SLOW fast_data_access_protection, MMU_FSA_DFA, MMU_FSA_DFC, trap_entry_tl1

/*
 * A trap taken at TL > 0 is handled as if taken at TL 0 from the state that trapped: its trap
 * state moves to TL 1 and the common entry takes over. Such traps end in a panic report.
 *
 * Except a fault in a user window's spill or fill (the trap below it a spill or fill vector,
 * taken from user mode): that is the user's own fault, at the SAVE or RESTORE that needed the
 * window. The spill or fill is abandoned, its trap state at TL 1 kept, and the window pointer
 * put back to the instruction's; the common entry then takes it as a trap from user mode (the
 * stuck window goes to the window buffer with the others). Once the handler has resolved the
 * fault, the return runs the SAVE or RESTORE again; an unresolvable one kills the task.
 */
	.type trap_entry_tl1, @function
trap_entry_tl1:
	rdpr %tstate, %g4
	rdpr %tpc, %g5
	rdpr %tnpc, %g6
	wrpr %g0, 1, %tl
	rdpr %tt, %g7
	sub %g7, TT_SPILL_0_NORMAL, %g7
	cmp %g7, TT_TRAP_INSTRUCTION_0 - TT_SPILL_0_NORMAL
	bgeu,pt %xcc, 1f
	rdpr %tstate, %g7
	andcc %g7, TSTATE_PRIV_BIT, %g0
	bnz,pt %xcc, 1f
	nop
	/*
	 * The entry runs on the first level of trap globals, whose own traps take the second: the
	 * handler and its number cross over in the locals of the window after the instruction's,
	 * which holds nothing of the user's (the SAVE would enter it; a RESTORE never reaches it).
	 */
	and %g7, TSTATE_CWP_MASK, %g7
	add %g7, 1, %g4
	and %g4, NWINDOWS - 1, %g4
	wrpr %g4, 0, %cwp
	mov %g1, %l0
	mov %g2, %l1
	mov %g3, %l2
	wrpr %g0, 1, %gl
	mov %l0, %g1
	mov %l1, %g2
	mov %l2, %g3
	rdpr %tstate, %g7
	and %g7, TSTATE_CWP_MASK, %g7
	ba %xcc, trap_entry
	wrpr %g7, 0, %cwp
1:	wrpr %g4, 0, %tstate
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
	andcc %g4, TSTATE_PRIV_BIT, %g0
	bnz,pt %xcc, 1f
	nop

	/*
	 * From user space: the kernel's own context becomes the primary one, the thread's kernel
	 * stack is taken, and the user windows still in the processor become "other" windows, which
	 * spill into the thread's window buffer, so that no trap writes user memory. The save itself
	 * may already spill one, into the buffer as well.
	 */
	mov VA_PRIMARY_CONTEXT_REG, %g7
	stxa %g0, [%g7] ASI_MMU
	membar #Sync
	wrpr %g0, WSTATE_USER_TRAP, %wstate
	/*
	 * The kernel's windows need no cleaning for the kernel: its SAVEs take no clean_window
	 * trap. The exit marks every window the user may reach as not clean again.
	 */
	wrpr %g0, NWINDOWS - 1, %cleanwin
	mov SCRATCHPAD_KSTACK, %g7
	ldxa [%g7] ASI_SCRATCHPAD, %g7
	wrpr %g0, 0, %tl
	save %g7, -TRAP_FRAME_SIZE, %sp
	rdpr %canrestore, %l5
	wrpr %g0, 0, %canrestore
	wrpr %l5, 0, %otherwin
	wrpr %g0, WSTATE_KERNEL, %wstate
	ba,a %xcc, 2f
	nop

1:	wrpr %g0, 0, %tl
	save %sp, -TRAP_FRAME_SIZE, %sp
	/* In the trap frame's window, the trap state in %g4-%g6: the rest is common. */
.Ltrap_entry_framed:
2:	mov %g1, %l0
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
	/* THE of the stack the handler runs on; the exit gives the interrupted code its own back. */
	add %sp, STACK_BIAS, %g7
	srlx %g7, STACK_SIZE_SHIFT, %g7
	sllx %g7, STACK_SIZE_SHIFT, %g7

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

	andcc %l2, TRAP_FLAG_SYSCALL, %g0
	bnz,pn %xcc, 3f
	nop
	mov %l1, %o0
	call %l0
	mov %l3, %o1
	ba,a %xcc, 4f
	nop
	/* The caller's arguments are this window's ins; the result goes back into its %o0. */
3:	stx %l1, [%sp + STACK_BIAS + TRAP_FRAME_ARG7]
	mov %i0, %o0
	mov %i1, %o1
	mov %i2, %o2
	mov %i3, %o3
	mov %i4, %o4
	call %l0
	mov %i5, %o5
	mov %o0, %i0
4:

	rdpr %pstate, %g1
	andn %g1, PSTATE_IE, %g1
	wrpr %g1, 0, %pstate
	/* Interrupts off, in the trap frame's window: %l2 the flags, %l3 the istate. */
.Ltrap_exit_restore:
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
	andcc %g1, TSTATE_PRIV_BIT, %g0
	bz,pn %xcc, trap_exit_user
	nop
	/* Still at TL 0, so a fill trap here has a trap level to go to. */
	restore
trap_exit_resume:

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
	/* Back to user space: its context becomes the primary one again, at TL 1. */
	andcc %g1, TSTATE_PRIV_BIT, %g0
	bnz,pt %xcc, 3f
	nop
	mov VA_SECONDARY_CONTEXT_REG, %g5
	ldxa [%g5] ASI_MMU, %g5
	mov VA_PRIMARY_CONTEXT_REG, %g6
	stxa %g5, [%g6] ASI_MMU
	membar #Sync
3:	andcc %g4, TRAP_FLAG_DONE, %g0
	bnz %xcc, 2f
	nop
	retry
2:	done

/*
 * The way back to user space, in the trap frame's window at TL 0 with the trap globals. User
 * windows the kernel spilled into the buffer are filled back into the processor below those
 * still there, youngest first, as long as there is room; the processor holds one user window
 * fewer while the trap frame's window is in use, so at most one is left, and it goes below the
 * oldest once the trapped window is current again. No user memory is written here. Then the
 * user windows count as restorable again and the trapped one is resumed.
 */
trap_exit_user:
	mov SCRATCHPAD_WBUF, %g5
	ldxa [%g5] ASI_SCRATCHPAD, %g5
	rdpr %cwp, %g6
4:	andcc %g5, UWB_BYTES - 1, %g0
	bz,pn %xcc, 6f
	rdpr %otherwin, %g7
	cmp %g7, NWINDOWS - 2
	be,pn %xcc, 6f
	nop
	sub %g5, UWB_WINDOW, %g5
	sub %g6, %g7, %g7
	sub %g7, 1, %g7
	and %g7, NWINDOWS - 1, %g7
	wrpr %g7, 0, %cwp
	WINDOW_LOAD %g5
	wrpr %g6, 0, %cwp
	rdpr %otherwin, %g7
	add %g7, 1, %g7
	wrpr %g7, 0, %otherwin
	rdpr %cansave, %g7
	sub %g7, 1, %g7
	wrpr %g7, 0, %cansave
	ba,a %xcc, 4b
	nop

6:	rdpr %otherwin, %g7
	wrpr %g0, 0, %otherwin
	wrpr %g7, 0, %canrestore
	wrpr %g0, WSTATE_USER, %wstate
	restore
	andcc %g5, UWB_BYTES - 1, %g0
	bz,pt %xcc, 8f
	rdpr %cwp, %g6
	sub %g5, UWB_WINDOW, %g5
	rdpr %canrestore, %g7
	sub %g6, %g7, %g7
	sub %g7, 1, %g7
	and %g7, NWINDOWS - 1, %g7
	wrpr %g7, 0, %cwp
	WINDOW_LOAD %g5
	wrpr %g6, 0, %cwp
	rdpr %canrestore, %g7
	add %g7, 1, %g7
	wrpr %g7, 0, %canrestore
	rdpr %cansave, %g7
	sub %g7, 1, %g7
	wrpr %g7, 0, %cansave
8:	mov SCRATCHPAD_WBUF, %g7
	stxa %g5, [%g7] ASI_SCRATCHPAD

	/*
	 * No kernel data where a user SAVE can reach: the windows it may save into count as not
	 * clean, so the clean_window trap zeroes each first, and the window below the oldest user
	 * window, which a SAVE enters without that trap right after a spill, is zeroed here.
	 */
	rdpr %canrestore, %g7
	wrpr %g7, 0, %cleanwin
	rdpr %cansave, %g7
	add %g6, %g7, %g7
	add %g7, 1, %g7
	and %g7, NWINDOWS - 1, %g7
	wrpr %g7, 0, %cwp
	CLEAR_LOCALS
	wrpr %g6, 0, %cwp
	ba,a %xcc, trap_exit_resume
	nop
	.global trap_entry_end
trap_entry_end:
	.size trap_entry, . - trap_entry

/*
 * The system calls of the table that take the common entry after all (trap state in %g4-%g6,
 * the table slot in %g1): syscall_handler(a1, ..., a6, number), with the number worked out
 * from the slot, through the common entry from \target on.
 */
.macro SYSCALL_SLOW target
	sethi %hi(syscall_table), %g3
	or %g3, %lo(syscall_table), %g3
	sub %g1, %g3, %g2
	srlx %g2, 3, %g2
	sethi %hi(SYSCALL_HANDLER), %g1
	or %g1, %lo(SYSCALL_HANDLER), %g1
	ba %xcc, \target
	mov TRAP_FLAG_DONE | TRAP_FLAG_SYSCALL, %g3
.endm

/* A trap instruction in the kernel: handled like any trap from the kernel, on this stack. */
syscall_from_kernel:
	SYSCALL_SLOW trap_entry

/*
 * A system call of the table from user space, at TL 1 with the trap globals: %g1 its slot in
 * syscall_table, %g2 VA_PRIMARY_CONTEXT_REG, %g4 the trap's TSTATE. It does what trap_entry
 * and syscall_handler do, in the same trap frame, and calls the table entry straight from the
 * frame's window; a task being debugged goes the common way instead, with its events and
 * stopping points. Interrupts stay off until the user time is charged and from the end of the
 * call on, as the accounting under the thread's lock would have them.
 *
 * The way back is short when no user window left the processor meanwhile (the window buffer
 * is still empty): then the thread was never switched away either (every switch flushes its
 * user windows into the buffer), so the window pointer, the FPU enable and the saved globals'
 * window are as the trap left them, and the kernel never entered the window beyond the last
 * one it could save into (reaching it takes a spill of a user window first). Only the windows
 * the kernel may have used need to count as not clean. Otherwise the common exit fills the
 * buffer back and cleans up.
 */
	.global syscall_fast_entry
	.type syscall_fast_entry, @function
syscall_fast_entry:
	stxa %g0, [%g2] ASI_MMU
	membar #Sync
	wrpr %g0, WSTATE_USER_TRAP, %wstate
	wrpr %g0, NWINDOWS - 1, %cleanwin
	mov SCRATCHPAD_KSTACK, %g7
	ldxa [%g7] ASI_SCRATCHPAD, %g7
	rdpr %tpc, %g5
	rdpr %tnpc, %g6
	wrpr %g0, 0, %tl
	save %g7, -TRAP_FRAME_SIZE, %sp
	rdpr %canrestore, %l5
	wrpr %g0, 0, %canrestore
	wrpr %l5, 0, %otherwin
	wrpr %g0, WSTATE_KERNEL, %wstate

	/* THE at the base of this stack; a debugged task takes the common way from here. */
	srlx %sp, STACK_SIZE_SHIFT, %l7
	sllx %l7, STACK_SIZE_SHIFT, %l7
	ldx [%l7 + THE_OFFSET_TASK], %l1
	lduw [%l1 + TASK_OFFSET_UDEBUG_STATE], %l1
	brnz,pn %l1, syscall_debugged
	add %sp, STACK_BIAS + TRAP_FRAME_ISTATE, %l3
	stx %g4, [%l3 + ISTATE_OFFSET_TSTATE]
	stx %g5, [%l3 + ISTATE_OFFSET_TPC]
	stx %g6, [%l3 + ISTATE_OFFSET_TNPC]
	ldx [%g1], %l0
	ldx [%l7 + THE_OFFSET_THREAD], %l6
	/* The PSTATE of the call: privileged, interrupts on, the caller's FPU enable. */
	srlx %g4, TSTATE_PSTATE_SHIFT, %l4
	and %l4, PSTATE_PEF, %l4
	or %l4, PSTATE_PRIV | PSTATE_IE, %l4
	/* Kernel code multiplies through Y. */
	rd %y, %l1
	stx %l1, [%sp + STACK_BIAS + TRAP_FRAME_Y]

	wrpr %g0, 0, %gl
	stx %g1, [%sp + STACK_BIAS + TRAP_FRAME_G1 + 0x00]
	stx %g2, [%sp + STACK_BIAS + TRAP_FRAME_G1 + 0x08]
	stx %g3, [%sp + STACK_BIAS + TRAP_FRAME_G1 + 0x10]
	stx %g4, [%sp + STACK_BIAS + TRAP_FRAME_G1 + 0x18]
	stx %g5, [%sp + STACK_BIAS + TRAP_FRAME_G1 + 0x20]
	stx %g6, [%sp + STACK_BIAS + TRAP_FRAME_G1 + 0x28]
	stx %g7, [%sp + STACK_BIAS + TRAP_FRAME_G1 + 0x30]
	mov %l7, %g7

	/* Up to now user time; the debugger may read the user state while the call runs. */
	rd %tick, %l1
	sllx %l1, 1, %l1
	srlx %l1, 1, %l1
	ldx [%l6 + THREAD_OFFSET_LAST_CYCLE], %l2
	ldx [%l6 + THREAD_OFFSET_UCYCLES], %o0
	sub %l1, %l2, %l2
	add %o0, %l2, %o0
	stx %o0, [%l6 + THREAD_OFFSET_UCYCLES]
	stx %l1, [%l6 + THREAD_OFFSET_LAST_CYCLE]
	stx %l3, [%l6 + THREAD_OFFSET_USPACE_STATE]
	wrpr %l4, 0, %pstate

	/* The caller's arguments are this window's ins; the result goes back into its %o0. */
	mov %i0, %o0
	mov %i1, %o1
	mov %i2, %o2
	mov %i3, %o3
	mov %i4, %o4
	call %l0
	mov %i5, %o5
	/* A thread told to exit leaves here, its result undelivered. */
	ldub [%l6 + THREAD_OFFSET_INTERRUPTED], %l1
	brnz,pn %l1, syscall_thread_exit
	mov %o0, %i0

	/* Off with interrupts, keeping the FPU enable the call may have left; then kernel time. */
	rdpr %pstate, %l4
	andn %l4, PSTATE_IE, %l4
	wrpr %l4, 0, %pstate
	rd %tick, %l1
	sllx %l1, 1, %l1
	srlx %l1, 1, %l1
	ldx [%l6 + THREAD_OFFSET_LAST_CYCLE], %l2
	ldx [%l6 + THREAD_OFFSET_KCYCLES], %l5
	sub %l1, %l2, %l2
	add %l5, %l2, %l5
	stx %l5, [%l6 + THREAD_OFFSET_KCYCLES]
	stx %l1, [%l6 + THREAD_OFFSET_LAST_CYCLE]
	stx %g0, [%l6 + THREAD_OFFSET_USPACE_STATE]

	mov SCRATCHPAD_WBUF, %l1
	ldxa [%l1] ASI_SCRATCHPAD, %l1
	andcc %l1, UWB_BYTES - 1, %g0
	bnz,pn %xcc, .Ltrap_exit_restore
	mov TRAP_FLAG_DONE | TRAP_FLAG_SYSCALL, %l2

	ldx [%sp + STACK_BIAS + TRAP_FRAME_Y], %l1
	wr %l1, 0, %y
	ldx [%sp + STACK_BIAS + TRAP_FRAME_G1 + 0x00], %g1
	ldx [%sp + STACK_BIAS + TRAP_FRAME_G1 + 0x08], %g2
	ldx [%sp + STACK_BIAS + TRAP_FRAME_G1 + 0x10], %g3
	ldx [%sp + STACK_BIAS + TRAP_FRAME_G1 + 0x18], %g4
	ldx [%sp + STACK_BIAS + TRAP_FRAME_G1 + 0x20], %g5
	/*
	 * Not %g6: compiled code never uses it, and without a switch kernel code at this global
	 * level writes it only when a trap exit puts back what its entry saved. (After a switch
	 * other threads' exits have put theirs there; the common exit restores it.)
	 */
	ldx [%sp + STACK_BIAS + TRAP_FRAME_G1 + 0x30], %g7
	wrpr %g0, 1, %gl

	ldx [%l3 + ISTATE_OFFSET_TSTATE], %g1
	ldx [%l3 + ISTATE_OFFSET_TNPC], %g3
	rdpr %otherwin, %g7
	wrpr %g0, 0, %otherwin
	wrpr %g7, 0, %canrestore
	wrpr %g0, WSTATE_USER, %wstate
	restore
	rdpr %canrestore, %g7
	wrpr %g7, 0, %cleanwin
	wrpr %g0, 1, %tl
	wrpr %g1, 0, %tstate
	wrpr %g3, 0, %tnpc
	/*
	 * The user's context becomes the primary one again; DONE completes the write and puts
	 * the caller's %asi back from TSTATE.
	 */
	wr %g0, ASI_MMU, %asi
	ldxa [%g0 + VA_SECONDARY_CONTEXT_REG] %asi, %g5
	stxa %g5, [%g0 + VA_PRIMARY_CONTEXT_REG] %asi
	done

syscall_debugged:
	SYSCALL_SLOW .Ltrap_entry_framed
syscall_thread_exit:
	call syscall_exit_interrupted
	nop
	.size syscall_fast_entry, . - syscall_fast_entry
