// The test image's end of boot: one console character picks the fault to force, so the system
// tests can check each report and the machine's stop.
//   a  a failed assertion in kernel code (preemption enabled more often than disabled)
//   t  a bad trap: an illegal instruction
//   u  a bad trap: a misaligned load
//   n  a bad memory access: a null dereference
//   i  an interrupt level nobody registered (level 5)
//   r  an interrupt level with a registered handler (level 13), which returns
//   k  the tick timer: interrupts on until it has ticked three times
//   f  the FPU: all registers through a context save and restore, then an FP instruction with
//      the unit disabled in FPRS only, which the fp_disabled handler enables and runs again
//   g  an FP instruction with the unit disabled in the processor state: from the kernel a bad trap
//   x  user mode: a program on a page of its own context runs deep calls while tick interrupts
//      come from user mode, and the trap path keeps its windows; the kernel finds its result
//   e  the kernel console's "exc" command: hot entries, then an unknown argument
//   w  a switch to a stack far from the image (not mapped yet): deep calls that spill and fill
//      register windows there, an interrupt taken on it, and the switch back
//   anything else: boot on to the halt
#include <arch/asm.h>
#include <arch/context.h>
#include <arch/asi.h>
#include <arch/drivers/tick.h>
#include <arch/fpu_context.h>
#include <arch/mm/tsb_desc.h>
#include <arch/mm/tte.h>
#include <arch/trap_frame.h>
#include <arch/userspace.h>
#include <lib/memfnc.h>
#include <mm/frame.h>
#include <arch/mm/page.h>
#include <proc/thread.h>
#include <the.h>
#include <arch/sun4v/hypercall.h>
#include <console/kconsole.h>
#include <interrupt/interrupt.h>
#include <lib/str.h>
#include <preemption.h>
#include <print.h>

static int selftest_getchar()
{
	for (;;) {
		uint64_t ch;
		if (hypercall_fast(CONS_GETCHAR, 0, 0, 0, 0, 0, &ch) == HV_EOK)
			return static_cast<int>(ch);
	}
}

// Kept out of line and opaque, so the compiler cannot see the faults coming.
__attribute__((noinline)) static uint64_t load_from(volatile uint64_t *p)
{
	return *p;
}

static void raise_softint(unsigned int level)
{
	asm volatile("wr %0, 0, %%asr20" : : "r"(1ul << level) : "memory");
}

static void level13_handler(unsigned int n, istate_t *)
{
	asm volatile("wr %0, 0, %%asr21" : : "r"(1ul << 13) : "memory");
	printf("interrupt level %u handled, interrupts %s\n", n, interrupts_disabled() ? "off" : "on");
}

static context_t far_ctx;
static context_t back_ctx;
static volatile unsigned int far_interrupts;

static void far_handler(unsigned int, istate_t *)
{
	asm volatile("wr %0, 0, %%asr21" : : "r"(1ul << 13) : "memory");
	far_interrupts = far_interrupts + 1;
}

// Deep enough to spill every window to the far stack and fill them back.
__attribute__((noinline)) static uint64_t far_calls(uint64_t depth)
{
	if (depth == 0) {
		raise_softint(13);
		interrupts_enable();
		interrupts_disable();
		return 1;
	}
	uint64_t r = far_calls(depth - 1);
	asm volatile("" : "+r"(r));
	return r + depth;
}

static void far_stack_main()
{
	uint64_t sum = far_calls(40);
	printf("far stack %p: sum %lu, %u interrupt(s)\n", reinterpret_cast<void *>(get_stack_base()), sum,
	    far_interrupts);
	context_restore_arch(&back_ctx);
}

// Runs a registered command as the console would, with one string argument.
static void run_command(const char *name, const char *arg)
{
	for (link_t *cur = cmd_head.next; cur != &cmd_head; cur = cur->next) {
		cmd_info_t *cmd = list_get_instance(cur, cmd_info_t, link);
		if (str_cmp(cmd->name, name) == 0) {
			str_cpy(static_cast<char *>(cmd->argv[0].buffer), cmd->argv[0].len, arg);
			cmd->func(cmd->argv);
			return;
		}
	}
	printf("no command %s\n", name);
}

static fpu_context_t fpu_in;
static fpu_context_t fpu_out;

static void fpu_selftest()
{
	fpu_init();
	for (unsigned int i = 0; i < 32; i++)
		fpu_in.d[i] = 0x0123456789abcdefUL * (i + 1);
	fpu_in.fsr = 0;
	fpu_context_restore(&fpu_in);
	fpu_context_save(&fpu_out);
	unsigned int kept = 0;
	for (unsigned int i = 0; i < 32; i++)
		kept += fpu_out.d[i] == fpu_in.d[i];
	printf("fpu: %u of 32 registers kept\n", kept);

	// Off in FPRS only: the handler turns it on and the instruction runs again.
	asm volatile("wr %%g0, 0, %%fprs" : : : "memory");
	asm volatile("fmovd %%f2, %%f0" : : : "memory");
	fpu_context_save(&fpu_out);
	printf("fpu: after fp_disabled %s\n", fpu_out.d[0] == fpu_in.d[1] ? "the move ran" : "the move was lost");
}

extern "C" char user_prog_start[], user_prog_spin[], user_prog_end[];

namespace {

constexpr uint64_t USER_CONTEXT = 1;
constexpr uintptr_t USER_CODE = 0x100000;
constexpr uintptr_t USER_DATA = 0x200000;  // stack below the top, result at the bottom

alignas(512 * TSB_ENTRY_SIZE) tsb_entry_t user_tsb[512];
tsb_descr_t user_tsb_descr = {0, 1, 512, 0, 1, 0, 0};
alignas(STACK_SIZE) uint8_t user_kstack[STACK_SIZE];
alignas(UWB_BYTES) uint8_t user_wbuf[UWB_BYTES];
context_t user_back_ctx;
// The system-call door accounts the calling thread: the program's traps run as this one.
thread_t user_thread;
uintptr_t user_data_kva;
unsigned int user_ticks;

void tsb_map(uintptr_t va, uintptr_t kva, uint64_t perm)
{
	tsb_entry_t &e = user_tsb[(va >> 13) % 512];
	e.tag = tsb_tag(va, 0);
	e.data = TTE_V | KA2PA(kva) | TTE_CP | TTE_CV | perm;
}

void context_reg_write(uint64_t va, uint64_t ctx)
{
	asm volatile("stxa %0, [%1] %2\n\tmembar #Sync" : : "r"(ctx), "r"(va), "i"(ASI_MMU) : "memory");
}

void scratchpad_write(uint64_t index, uint64_t value)
{
	asm volatile("stxa %0, [%1] %2" : : "r"(value), "r"(index), "i"(ASI_SCRATCHPAD) : "memory");
}

// The tick as usual, then a look at the user program: once it spins, back to the kernel.
void user_tick(unsigned int n, istate_t *istate)
{
	tick_interrupt(n, istate);
	if (istate_from_uspace(istate))
		user_ticks++;
	uintptr_t spin = USER_CODE + static_cast<uintptr_t>(user_prog_spin - user_prog_start);
	if (istate_from_uspace(istate) && istate->tpc == spin)
		context_restore_arch(&user_back_ctx);
}

void user_selftest()
{
	uintptr_t code = frame_alloc(0, FRAME_KA);
	user_data_kva = frame_alloc(0, FRAME_KA);
	memcpy(reinterpret_cast<void *>(code), user_prog_start, static_cast<size_t>(user_prog_end - user_prog_start));
	memset(reinterpret_cast<void *>(user_data_kva), 0, FRAME_SIZE);
	tsb_map(USER_CODE, code, TTE_X);
	tsb_map(USER_DATA, user_data_kva, TTE_W);
	user_tsb_descr.tsb_base = KA2PA(user_tsb);
	uint64_t rc = hypercall_fast(MMU_TSB_CTXNON0, 1, KA2PA(&user_tsb_descr));
	if (rc != HV_EOK) {
		printf("user: TSB refused: %lu\n", rc);
		return;
	}

	// The kernel stack and window buffer traps from user mode use, with THE at its base.
	the_copy(THE, reinterpret_cast<the_t *>(user_kstack));
	irq_spinlock_initialize(&user_thread.lock, "user_thread.lock");
	user_thread.kstack = reinterpret_cast<uintptr_t>(user_kstack);
	// Running for good: its quantum never ends, so the ticks never call the scheduler.
	user_thread.state = Running;
	user_thread.ticks = static_cast<uint64_t>(-1);
	reinterpret_cast<the_t *>(user_kstack)->thread = &user_thread;
	scratchpad_write(SCRATCHPAD_KSTACK,
	    reinterpret_cast<uintptr_t>(user_kstack) + STACK_SIZE - STACK_BIAS - KSTACK_TOP_GAP);
	scratchpad_write(SCRATCHPAD_WBUF, reinterpret_cast<uintptr_t>(user_wbuf));
	context_reg_write(VA_SECONDARY_CONTEXT_REG, USER_CONTEXT);
	interrupt_register(TICK_INT, "user.tick", user_tick);

	if (context_save_arch(&user_back_ctx)) {
		interrupts_disable();
		switch_to_userspace(USER_CODE, USER_DATA + FRAME_SIZE - STACK_BIAS - KSTACK_TOP_GAP, USER_DATA);
	}

	context_reg_write(VA_SECONDARY_CONTEXT_REG, 0);
	hypercall_fast(MMU_TSB_CTXNON0, 0, 0);
	interrupt_register(TICK_INT, "softint.tick_int", tick_interrupt);
	uint64_t result = *reinterpret_cast<volatile uint64_t *>(user_data_kva);
	printf("user: result %lu after %s tick interrupts from user mode\n", result,
	    user_ticks >= 2 ? "several" : "too few");
}

}  // namespace

void boot_selftest()
{
	printf("selftest: ");
	int c = selftest_getchar();
	printf("%c\n", c);

	static volatile uint64_t words[2];
	uintptr_t base = reinterpret_cast<uintptr_t>(&words[0]);
	switch (c) {
	case 'a':
		preemption_enable();
		break;
	case 't':
		asm volatile("illtrap 0");
		break;
	case 'u':
		load_from(reinterpret_cast<volatile uint64_t *>(base + 4));
		break;
	case 'n':
		load_from(reinterpret_cast<volatile uint64_t *>(base - base));
		break;
	case 'i':
		raise_softint(5);
		interrupts_enable();
		break;
	case 'r':
		interrupt_register(13, "selftest", level13_handler);
		raise_softint(13);
		interrupts_enable();
		interrupts_disable();
		printf("back in %s(), %s ran %lu time(s)\n", __func__, exc_table[12].name, exc_table[12].count);
		break;
	case 'k': {
		volatile uint64_t *count = &exc_table[13].count;
		interrupts_enable();
		while (*count < 3)
			;
		interrupts_disable();
		printf("%s: %lu ticks\n", exc_table[13].name, *count);
		break;
	}
	case 'f':
		fpu_selftest();
		break;
	case 'g':
		fpu_init();
		fpu_disable();
		asm volatile("fmovd %%f2, %%f0" : : : "memory");
		break;
	case 'x':
		user_selftest();
		break;
	case 'e':
		run_command("exc", "");
		run_command("exc", "-b");
		break;
	case 'w': {
		// Free memory 128 MiB into RAM, far beyond the locked page of the image.
		uintptr_t stack = 128 << 20;
		the_copy(THE, reinterpret_cast<the_t *>(stack));
		// Forget the translation again, so that the first touch of the stack is a window spill,
		// itself a trap handler, which then misses in the TLB.
		register uint64_t o0 asm("o0") = stack;
		register uint64_t o1 asm("o1") = 0;
		register uint64_t o2 asm("o2") = MAP_DTLB;
		asm volatile("ta %3" : "+r"(o0), "+r"(o1), "+r"(o2) : "i"(MMU_UNMAP_ADDR) : "memory");
		interrupt_register(13, "selftest", far_handler);
		context_save_arch(&far_ctx);
		context_set(&far_ctx, reinterpret_cast<uintptr_t>(far_stack_main), stack, STACK_SIZE);
		if (context_save_arch(&back_ctx))
			context_restore_arch(&far_ctx);
		printf("back on the boot stack\n");
		break;
	}
	default:
		break;
	}
}
