// A user program the way the kernel will run one: its code and stack mapped in context 5 by a
// TSB for non-zero contexts (context index 0, as the kernel registers it), entered with DONE at
// PSTATE.PRIV = 0. It recurses deep enough to spill and fill its windows through the user
// handlers, makes system calls, and takes the traps a user program can cause: a TSB miss, a
// privileged opcode, a hypervisor trap number (which reaches the kernel as 0x100) and a store
// into its read-only code.
#include "bare.h"

// The user program: position-independent, alone in its 8 KiB page.
asm(R"(
	.section .text.user, "ax"
	.align	8192
	.globl	user_program
user_program:
	mov	100, %o0
	call	user_sum		! 1 + ... + 100 with 100 frames
	 nop
	ta	0x10			! log 5050
	mov	0x31, %o0		! a page no TSB entry maps: data_access_MMU_miss
	ta	0x12
	sethi	%hi(0x400000), %o1
	ldx	[%o1], %o2
	mov	0x11, %o0		! privileged_opcode
	ta	0x12
	rdpr	%tl, %o2
	mov	0x100, %o0		! the hypervisor's trap number from user mode
	ta	0x12
	ta	0x80
	mov	0x6c, %o0		! a store into the code page: fast_data_access_protection
	ta	0x12
	call	1f
	 nop
1:	stx	%g0, [%o7]
	mov	0x777, %o0		! still running after the four traps
	ta	0x10
	ta	0x11
user_sum:
	save	%sp, -192, %sp
	brz,pn	%i0, 2f
	 mov	%i0, %l0
	call	user_sum
	 sub	%i0, 1, %o0
	add	%o0, %l0, %i0
2:	ret
	 restore
	.align	8192
	.text
)");
extern "C" char user_program[];

namespace
{

constexpr u64 user_context = 5;
constexpr u64 user_code_va = 0x10000000;
constexpr u64 user_stack_va = 0x10100000, user_stack_pages = 4;
constexpr u64 page = 8192;

alignas(8192) u64 tsb[512][2];
alignas(8192) u8 user_stack[user_stack_pages * page];
alignas(MMU_FSA_ALIGNMENT) mmu_fsa_t fault_area;

// The TSB description: 8 KiB index pages, one way, 512 entries, context index 0 (tags carry
// context 0, hits take the primary context), page sizes {8 KiB}.
alignas(TSB_DESC_SIZE) tsb_descr_t tsb_description;

void tsb_map(u64 va, u64 ka, u64 perms)
{
	u64 *e = tsb[(va >> 13) & 511];
	e[0] = tsb_tag(va, 0);
	e[1] = TTE_V | bare_ka2ra(ka) | TTE_CP | TTE_CV | perms;
}

} // namespace

extern "C" void prog_main()
{
	rt_puts("user program\n");
	hv::Result r =
	    hv::fast_call(MMU_FAULT_AREA_CONF, bare_ka2ra(reinterpret_cast<u64>(&fault_area)));
	rt_puts("fault area status ");
	rt_dec(r.status);
	rt_putc('\n');
	tsb_map(user_code_va, reinterpret_cast<u64>(user_program), TTE_X);
	for (u64 i = 0; i < user_stack_pages; i++)
		tsb_map(
		    user_stack_va + i * page, reinterpret_cast<u64>(user_stack) + i * page, TTE_W);
	tsb_description = {0, 1, 512, 0, 1, bare_ka2ra(reinterpret_cast<u64>(tsb)), 0};
	r = hv::fast_call(MMU_TSB_CTXNON0, 1, bare_ka2ra(reinterpret_cast<u64>(&tsb_description)));
	rt_puts("tsb status ");
	rt_dec(r.status);
	rt_putc('\n');

	bare_enter_user(
	    user_code_va, user_stack_va + user_stack_pages * page - 2047 - 192, user_context);

	rt_puts("back in the kernel\n");
	for (u64 i = 0; i < bare_log.count && i < 16; i++) {
		u64 v = bare_log.entries[i];
		if (v >> 63) {
			rt_puts("trap ");
			rt_hex(v & 0x1ff, 3);
		} else {
			rt_puts("sys ");
			rt_hex(v, 4);
		}
		rt_putc('\n');
	}
	// The data miss wrote the type; the protection trap after it the address and context.
	rt_puts("fault area: dft ");
	rt_dec(fault_area.dft);
	rt_puts(" dfa ");
	rt_hex(fault_area.dfa & ~0x1fffUL);
	rt_puts(" dfc ");
	rt_dec(fault_area.dfc);
	rt_putc('\n');
	rt_puts("done\n");
}
