/* Kernel entry: take over from the loader, remap through the hypervisor, enter the boot sequence. */
#include <arch/stack.h>
#include <arch/asi.h>
#include <arch/regdef.h>
#include <arch/mm/kernel_mmu.h>
#include <arch/sun4v/hypercall.h>

#define KERNEL_LOAD_ADDRESS 0x400000

/* The kernel uses every global register; these are its own, not the application's. */
	.register %g2, #scratch
	.register %g3, #scratch
	.register %g6, #scratch
	.register %g7, #ignore

	.section .text.start, "ax"
	.global kernel_image_start
	.type kernel_image_start, @function
/*
 * %o0: real start of RAM with bit 0 set on the bootstrap processor; %o1: kernel address of the
 * boot-information record. Everything until the boot stack lives in globals: resetting the
 * windows below makes the current window's registers meaningless.
 */
kernel_image_start:
	wrpr %g0, 0, %gl
	wrpr %g0, 0, %tl
	mov %o0, %g1
	mov %o1, %g2
	wrpr %g0, PSTATE_PRIV, %pstate
	wrpr %g0, 0, %pil
	wrpr %g0, 0, %cwp
	wrpr %g0, 6, %cansave
	wrpr %g0, 0, %canrestore
	wrpr %g0, 0, %otherwin
	wrpr %g0, 7, %cleanwin
	wrpr %g0, 0, %wstate
	sethi %hi(trap_table), %g3
	or %g3, %lo(trap_table), %g3
	wrpr %g3, 0, %tba

	/* The core interface group, version 1.1. */
	mov API_GROUP_CORE, %o0
	mov 1, %o1
	mov 1, %o2
	mov API_SET_VERSION, %o5
	ta CORE_TRAP
	/* Without the core group every other call fails: stop before relying on one. */
	brnz,pn %o0, park
	nop

	/* %g3 = the 4 MiB translation of the image: virtual 4 MiB to real physmem_base + 4 MiB. */
	andn %g1, 1, %g4
	sethi %hi(KERNEL_LOAD_ADDRESS), %g5
	add %g4, %g5, %g5
	mov 1, %g3
	sllx %g3, TTE_V_SHIFT, %g3
	or %g3, TTE_KERNEL_FLAGS | TTE_SZ_4M, %g3
	or %g3, %g5, %g3

	/*
	 * Run on a copy of the translation in context 1 while context 0 is demapped and the
	 * permanent translation is installed, then come back to context 0 and drop the copy.
	 */
	sethi %hi(KERNEL_LOAD_ADDRESS), %o0
	mov 1, %o1
	mov %g3, %o2
	mov MAP_DTLB | MAP_ITLB, %o3
	ta MMU_MAP_ADDR

	mov 1, %g5
	call set_primary_context
	nop

	mov 0, %o0
	mov 0, %o1
	mov 0, %o2
	mov MAP_DTLB | MAP_ITLB, %o3
	mov MMU_DEMAP_CTX, %o5
	ta FAST_TRAP

	/* The loader's identical permanent translation may already be there: that is fine. */
	sethi %hi(KERNEL_LOAD_ADDRESS), %o0
	mov 0, %o1
	mov %g3, %o2
	mov MAP_DTLB | MAP_ITLB, %o3
	mov MMU_MAP_PERM_ADDR, %o5
	ta FAST_TRAP

	mov 0, %g5
	call set_primary_context
	nop

	mov 0, %o0
	mov 0, %o1
	mov 1, %o2
	mov MAP_DTLB | MAP_ITLB, %o3
	mov MMU_DEMAP_CTX, %o5
	ta FAST_TRAP

	/* %g6 = processor id; register its MMU fault status area and keep its real address. */
	mov CPU_MYID, %o5
	ta FAST_TRAP
	mov %o1, %g6
	cmp %g6, MAX_CPU_IDS
	bgeu %xcc, park
	nop
	sethi %hi(mmu_fsas), %o0
	or %o0, %lo(mmu_fsas), %o0
	sllx %g6, 7, %o1
	add %o0, %o1, %o0
	add %o0, %g4, %o0
	mov %o0, %g7
	mov MMU_FAULT_AREA_CONF, %o5
	ta FAST_TRAP
	mov SCRATCHPAD_MMU_FSA, %o1
	stxa %g7, [%o1] ASI_SCRATCHPAD

	/* Only the bootstrap processor runs the kernel. */
	andcc %g1, 1, %g0
	bz %xcc, park
	nop

	sethi %hi(physmem_base), %o0
	stx %g4, [%o0 + %lo(physmem_base)]

	/* The 8 KiB kernel translation template: valid, real physmem_base, privileged, RWX. */
	mov 1, %o1
	sllx %o1, TTE_V_SHIFT, %o1
	or %o1, TTE_KERNEL_FLAGS | TTE_SZ_8K, %o1
	or %o1, %g4, %o1
	sethi %hi(kernel_8k_tlb_data_template), %o0
	stx %o1, [%o0 + %lo(kernel_8k_tlb_data_template)]

	/* The temporary boot stack; a zero frame pointer ends stack traces here. */
	sethi %hi(temporary_boot_stack), %sp
	or %sp, %lo(temporary_boot_stack), %sp
	set STACK_SIZE - STACK_FRAME_MIN - STACK_BIAS, %o0
	add %sp, %o0, %sp
	mov -STACK_BIAS, %fp
	/* THE of the boot stack: %g7 holds the current one's base from here on. */
	sethi %hi(temporary_boot_stack), %g7
	or %g7, %lo(temporary_boot_stack), %g7

	call arch_pre_main
	mov %g2, %o0
	call main_bsp
	nop
	/* main_bsp never returns. */
park:
	wrpr %g0, PSTATE_PRIV, %pstate
0:	ba,a %xcc, 0b
	nop
	.size kernel_image_start, . - kernel_image_start

/*
 * Writes %g5 into the primary context register at trap level 1, where fetches use the nucleus
 * context, so no instruction is fetched through a half-switched context.
 */
	.type set_primary_context, @function
set_primary_context:
	wrpr %g0, 1, %tl
	mov VA_PRIMARY_CONTEXT_REG, %g7
	stxa %g5, [%g7] ASI_MMU
	membar #Sync
	wrpr %g0, 0, %tl
	flush %o7
	retl
	nop
	.size set_primary_context, . - set_primary_context

	.section .bss.boot_stack, "aw", @nobits
	.align STACK_SIZE
	.global temporary_boot_stack
temporary_boot_stack:
	.skip STACK_SIZE
	.size temporary_boot_stack, STACK_SIZE
