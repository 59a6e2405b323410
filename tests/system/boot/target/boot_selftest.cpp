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
//   c  user mode: after a system call and tick interrupts, the windows a SAVE reaches are clean
//   p  user mode: two threads share the FPU, handed over lazily by the fp_disabled trap
//   1-6  user mode: a window spill (1 to 4) or fill (5, 6) faults on an unmapped page, a
//      misaligned stack, the kernel image, the address hole; unmapped, misaligned
//   7  user mode: all windows in use over an unmapped stack while tick interrupts come
//   b  the boot goes on to the kernel console, with a kernel thread spinning beside it
//   q  threads made ready just as the tick arrives: the ready counts always match the queues
//   l  the tick timer: interrupts that arrive almost a period late leave it ticking
//   e  the kernel console's "exc" command: hot entries, then an unknown argument
//   w  a switch to a stack far from the image (not mapped yet): deep calls that spill and fill
//      register windows there, an interrupt taken on it, and the switch back
//   anything else: boot on to the halt
#include <arch/asm.h>
#include <cpu.h>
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
#include <the.h>
#include <arch/sun4v/hypercall.h>
#include <console/kconsole.h>
#include <interrupt/interrupt.h>
#include <lib/str.h>
#include <preemption.h>
#include <print.h>
#include <main/halt.h>
#include <main/kinit.h>
#include <proc/scheduler.h>
#include <proc/task.h>
#include <proc/thread.h>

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
	printf("interrupt level %u handled, interrupts %s\n", n,
	    interrupts_disabled() ? "off" : "on");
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
	printf("far stack %p: sum %lu, %u interrupt(s)\n",
	    reinterpret_cast<void *>(get_stack_base()), sum, far_interrupts);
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
	printf("fpu: after fp_disabled %s\n",
	    fpu_out.d[0] == fpu_in.d[1] ? "the move ran" : "the move was lost");
}

extern "C" char user_prog_start[], user_prog_spin[], user_prog_end[];
extern "C" char user_clean_start[], user_clean_done[], user_clean_end[];
extern "C" char user_fpu_start[], user_fpu_done[], user_fpu_end[];
extern "C" char user_spill_start[], user_spill_save[], user_spill_done[], user_spill_end[];
extern "C" char user_fill_start[], user_fill_restore[], user_fill_done[], user_fill_end[];
extern "C" char user_full_start[], user_full_done[], user_full_end[];

namespace {

constexpr uint64_t USER_CONTEXT = 1;
constexpr uintptr_t USER_CODE = 0x100000;
constexpr uintptr_t USER_DATA = 0x200000;  // stack below the top, results from the bottom
constexpr uintptr_t USER_UNMAPPED = 0x300000;
constexpr unsigned int USER_THREADS_MAX = 2;

alignas(512 * TSB_ENTRY_SIZE) tsb_entry_t user_tsb[512];
tsb_descr_t user_tsb_descr = {0, 1, 512, 0, 1, 0, 0};

// A user program: its code, copied to USER_CODE, and where it ends spinning.
struct user_program_t {
	char *start;
	char *end;
	char *done;
};

// What a run of user threads is given and what it reports.
struct user_run_t {
	const user_program_t *program;
	unsigned int threads;
	uintptr_t args[USER_THREADS_MAX];  // each thread's %o0
	void (*report)(user_run_t *run);
	void (*prepare)();  // fills the zeroed data page, if given
};

uintptr_t user_data_kva;
unsigned int user_ticks;
user_run_t *user_run;
uspace_arg_t user_uargs[USER_THREADS_MAX];

void tsb_map(uintptr_t va, uintptr_t kva, uint64_t perm)
{
	tsb_entry_t &e = user_tsb[(va >> 13) % 512];
	e.tag = tsb_tag(va, 0);
	e.data = TTE_V | KA2PA(kva) | TTE_CP | TTE_CV | perm;
}

void context_reg_write(uint64_t va, uint64_t ctx)
{
	asm volatile("stxa %0, [%1] %2\n\tmembar #Sync"
	             :
	             : "r"(ctx), "r"(va), "i"(ASI_MMU)
	             : "memory");
}

// Every window of the kernel full of its own values, for a user SAVE to find if it could.
__attribute__((noinline)) uint64_t stir_windows(uint64_t depth, uint64_t a)
{
	if (depth == 0)
		return a;
	asm volatile("mov %0, %%l0\n\tmov %0, %%l1\n\tmov %0, %%l2\n\tmov %0, %%l3\n\t"
	             "mov %0, %%l4\n\tmov %0, %%l5\n\tmov %0, %%l6\n\tmov %0, %%l7"
	             :
	             : "r"(a | 0x4b00000000000000)
	             : "l0", "l1", "l2", "l3", "l4", "l5", "l6", "l7");
	return stir_windows(depth - 1, a * 3 + 1) + 1;
}

// The tick as usual, then a look at the user program: once it spins at its end, its thread
// leaves on the way back to user mode.
void user_tick(unsigned int n, istate_t *istate)
{
	tick_interrupt(n, istate);
	stir_windows(10, n);
	if (!istate_from_uspace(istate) || THREAD == nullptr)
		return;
	user_ticks++;
	const user_program_t *prog = user_run->program;
	uintptr_t done = USER_CODE + static_cast<uintptr_t>(prog->done - prog->start);
	if (istate->tpc == done) {
		irq_spinlock_lock(&THREAD->lock, false);
		THREAD->interrupted = true;
		irq_spinlock_unlock(&THREAD->lock, false);
	}
}

void user_thread(void *arg)
{
	userspace(static_cast<uspace_arg_t *>(arg));
}

// In a kernel thread: the user task's threads run the program; once they have ended, the report
// and the halt.
void user_runner(void *)
{
	task_t *task = task_create(nullptr, "user");
	if (task == nullptr) {
		printf("user: no task\n");
		halt();
	}
	context_reg_write(VA_SECONDARY_CONTEXT_REG, USER_CONTEXT);
	interrupt_register(TICK_INT, "user.tick", user_tick);

	thread_t *threads[USER_THREADS_MAX];
	for (unsigned int i = 0; i < user_run->threads; i++) {
		user_uargs[i] = {USER_CODE, USER_DATA, 0, 0, user_run->args[i]};
		threads[i] = thread_create(user_thread, &user_uargs[i], task, THREAD_FLAG_USPACE,
		    "uthread", false);
		if (threads[i] == nullptr) {
			printf("user: no thread\n");
			halt();
		}
	}
	task_release(task);
	for (unsigned int i = 0; i < user_run->threads; i++)
		thread_ready(threads[i]);
	for (unsigned int i = 0; i < user_run->threads; i++) {
		thread_join(threads[i]);
		thread_detach(threads[i]);
	}

	interrupt_register(TICK_INT, "softint.tick_int", tick_interrupt);
	context_reg_write(VA_SECONDARY_CONTEXT_REG, 0);
	hypercall_fast(MMU_TSB_CTXNON0, 0, 0);
	user_run->report(user_run);
	halt();
}

// The program on a page of its own context, its data page zeroed, run by user threads of a task
// of their own; the boot goes on in the scheduler.
[[noreturn]] void run_user(user_run_t *run)
{
	user_run = run;
	uintptr_t code = frame_alloc(0, FRAME_KA);
	user_data_kva = frame_alloc(0, FRAME_KA);
	const user_program_t *prog = run->program;
	memcpy(reinterpret_cast<void *>(code), prog->start,
	    static_cast<size_t>(prog->end - prog->start));
	memset(reinterpret_cast<void *>(user_data_kva), 0, FRAME_SIZE);
	if (run->prepare)
		run->prepare();
	tsb_map(USER_CODE, code, TTE_X);
	tsb_map(USER_DATA, user_data_kva, TTE_W);
	user_tsb_descr.tsb_base = KA2PA(user_tsb);
	uint64_t rc = hypercall_fast(MMU_TSB_CTXNON0, 1, KA2PA(&user_tsb_descr));
	if (rc != HV_EOK) {
		printf("user: TSB refused: %lu\n", rc);
		halt();
	}

	task_t *kernel = task_create(nullptr, "selftest");
	thread_t *runner =
	    kernel ? thread_create(user_runner, nullptr, kernel, 0, "urunner", false) : nullptr;
	if (runner == nullptr) {
		printf("user: no runner\n");
		halt();
	}
	task_release(kernel);
	thread_ready(runner);
	scheduler();
	halt();
}

uint64_t user_word(uintptr_t offset)
{
	return *reinterpret_cast<volatile uint64_t *>(user_data_kva + offset);
}

const user_program_t deep_program = {user_prog_start, user_prog_end, user_prog_spin};

void deep_report(user_run_t *)
{
	printf("user: result %lu after %s tick interrupts from user mode\n", user_word(0),
	    user_ticks >= 2 ? "several" : "too few");
}

const user_program_t clean_program = {user_clean_start, user_clean_end, user_clean_done};
constexpr unsigned int CLEAN_WINDOWS = 7;
constexpr unsigned int CLEAN_REGISTERS = 15;

void clean_report(user_run_t *)
{
	unsigned int dirty = 0;
	for (unsigned int i = 0; i < CLEAN_WINDOWS * CLEAN_REGISTERS; i++) {
		if (user_word(i * 8) != 0) {
			printf("user: window %u register %u holds %#lx\n", i / CLEAN_REGISTERS + 1,
			    i % CLEAN_REGISTERS, user_word(i * 8));
			dirty++;
		}
	}
	printf(
	    "user: %u of %u window registers not clean after %s tick interrupts from user mode\n",
	    dirty, CLEAN_WINDOWS * CLEAN_REGISTERS, user_ticks >= 2 ? "several" : "too few");
}

const user_program_t fpu_program = {user_fpu_start, user_fpu_end, user_fpu_done};
constexpr uintptr_t FPU_SLOT = 0x100;
constexpr uint64_t FPU_SEED = 0x1111222233330000;

void fpu_seeds()
{
	for (unsigned int i = 0; i < USER_THREADS_MAX; i++)
		*reinterpret_cast<volatile uint64_t *>(user_data_kva + i * FPU_SLOT) =
		    FPU_SEED + (i << 8);
}

void fpu_report(user_run_t *run)
{
	for (unsigned int i = 0; i < run->threads; i++) {
		uint64_t lost = user_word(i * FPU_SLOT + 16);
		uint64_t switches = user_word(i * FPU_SLOT + 24);
		printf("user: FPU thread %u lost %lu value(s) across %s switches\n", i + 1, lost,
		    switches >= 3 ? "several" : "too few");
	}
}

const user_program_t spill_program = {user_spill_start, user_spill_end, user_spill_done};
const user_program_t fill_program = {user_fill_start, user_fill_end, user_fill_done};
const user_program_t full_program = {user_full_start, user_full_end, user_full_done};

void fault_report(user_run_t *)
{
	// The kernel goes on: the clock still ticks and threads still sleep and wake.
	uint64_t before = exc_table[TICK_INT - 1].count;
	thread_usleep(30000);
	printf("user: the kernel goes on, %s\n",
	    exc_table[TICK_INT - 1].count > before ? "ticking" : "its clock stopped");
}

user_run_t runs[] = {
    {&deep_program, 1, {USER_DATA}, deep_report, nullptr},
    {&clean_program, 1, {USER_DATA}, clean_report, nullptr},
    {&fpu_program, 2, {USER_DATA, USER_DATA + FPU_SLOT}, fpu_report, fpu_seeds},
    // Window spills and fills to a page nobody mapped, a misaligned stack, the kernel's image
    // and the address hole.
    {&spill_program, 1, {USER_UNMAPPED - STACK_BIAS}, fault_report, nullptr},
    {&spill_program, 1, {USER_DATA + 0x1004 - STACK_BIAS}, fault_report, nullptr},
    {&spill_program, 1, {0x400000 - STACK_BIAS}, fault_report, nullptr},
    {&spill_program, 1, {0x0000800000000000 - STACK_BIAS}, fault_report, nullptr},
    {&fill_program, 1, {USER_UNMAPPED - STACK_BIAS}, fault_report, nullptr},
    {&fill_program, 1, {USER_DATA + 0x1004 - STACK_BIAS}, fault_report, nullptr},
    // Every window in use over an unmapped stack while ticks come: nothing faults.
    {&full_program, 1, {USER_UNMAPPED - STACK_BIAS}, fault_report, nullptr},
};

}  // namespace

namespace {

uint64_t tick_counter_now()
{
	return tick_read() & ~(1ul << 63);
}

uint64_t tick_compare_now()
{
	uint64_t v;
	asm volatile("rd %%tick_cmpr, %0" : "=r"(v));
	return v & ~(1ul << 63);
}

// Interrupts held off until the counter is almost a period past the compare, by a little less
// each round: the handler then rearms the compare about its own length from the counter, and the
// compare must still come out ahead, or the tick would never fire again.
void tick_late_selftest()
{
	constexpr uint64_t LATE_MAX = 400;
	uint64_t period = CPU->arch.clock_frequency / HZ;
	volatile uint64_t *count = &exc_table[TICK_INT - 1].count;
	unsigned int rounds = 0;
	for (uint64_t late = 0; late < LATE_MAX; late += 2) {
		uint64_t target = CPU->arch.next_tick_cmpr + period - late;
		while (tick_counter_now() < target)
			;
		uint64_t before = *count;
		interrupts_enable();
		while (*count == before)
			;
		interrupts_disable();
		uint64_t cmpr = tick_compare_now();
		uint64_t now = tick_counter_now();
		uint64_t softint;
		asm volatile("rd %%softint, %0" : "=r"(softint));
		// A compare the counter has just met leaves its interrupt pending (bit 0), and the
		// tick goes on; one written behind the counter never matches and raises nothing.
		if (cmpr <= now && (softint & 1) == 0) {
			printf(
			    "tick: the compare %#lx lay behind the counter %#lx after an interrupt %lu short of "
			    "a period late\n",
			    cmpr, now, late);
			return;
		}
		rounds++;
	}
	// And it goes on ticking.
	uint64_t before = *count;
	interrupts_enable();
	while (*count < before + 2)
		;
	interrupts_disable();
	printf("tick: the compare lay ahead after each of %u late interrupts, then it ticked on\n",
	    rounds);
}

}  // namespace

namespace {

// A kernel thread that never sleeps: only the tick takes it off the processor, with its
// interrupted state kept for the debugger and for btrace.
__attribute__((noinline)) void spinner_loop()
{
	for (;;)
		asm volatile("" : : : "memory");
}

void spinner_main(void *)
{
	spinner_loop();
}

// The rest of the boot as the kernel does it, with the spinner beside kinit and its console.
[[noreturn]] void boot_with_spinner()
{
	task_t *kernel = task_create(nullptr, "kernel");
	thread_t *spinner =
	    kernel ? thread_create(spinner_main, nullptr, kernel, 0, "spinner", false) : nullptr;
	thread_t *init = kernel ? thread_create(kinit, nullptr, kernel, 0, "kinit", true) : nullptr;
	if (spinner == nullptr || init == nullptr) {
		printf("spinner: no thread\n");
		halt();
	}
	printf("spinner: thread %lu\n", spinner->tid);
	task_release(kernel);
	thread_ready(init);
	thread_ready(spinner);
	scheduler();
	halt();
}

}  // namespace

namespace {

// Threads made ready while the tick is due, so that it arrives inside thread_ready: at every
// tick the processor's ready count must match what its run queues hold.
volatile unsigned int ready_ticks;
unsigned int ready_mismatches;

void ready_tick(unsigned int n, istate_t *istate)
{
	size_t queued = 0;
	for (unsigned int i = 0; i < RQ_COUNT; i++)
		queued += CPU->rq[i].n;
	if (queued != atomic_get(&CPU->nrdy))
		ready_mismatches++;
	ready_ticks = ready_ticks + 1;
	tick_interrupt(n, istate);
}

void ready_nothing(void *)
{
}

void ready_main(void *)
{
	constexpr uint64_t EARLY_MAX = 400;
	interrupt_register(TICK_INT, "ready.tick", ready_tick);
	unsigned int made = 0;
	for (uint64_t early = 0; early < EARLY_MAX; early += 4) {
		thread_t *t = thread_create(ready_nothing, nullptr, TASK, 0, "ready", false);
		if (t == nullptr)
			break;
		thread_detach(t);
		// A tick comes first, then the wait for the compare after it, just short of it.
		unsigned int ticks = ready_ticks;
		while (ready_ticks == ticks)
			;
		interrupts_disable();
		while (tick_counter_now() < CPU->arch.next_tick_cmpr - early)
			;
		interrupts_enable();
		thread_ready(t);
		made++;
	}
	interrupt_register(TICK_INT, "softint.tick_int", tick_interrupt);
	printf(
	    "ready: %u of %u ticks found the ready count short of the run queues, %u threads made ready\n",
	    ready_mismatches, ready_ticks, made);
	halt();
}

[[noreturn]] void ready_selftest()
{
	task_t *kernel = task_create(nullptr, "kernel");
	thread_t *t =
	    kernel ? thread_create(ready_main, nullptr, kernel, 0, "readier", false) : nullptr;
	if (t == nullptr) {
		printf("ready: no thread\n");
		halt();
	}
	task_release(kernel);
	thread_ready(t);
	scheduler();
	halt();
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
		printf("back in %s(), %s ran %lu time(s)\n", __func__, exc_table[12].name,
		    exc_table[12].count);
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
		run_user(&runs[0]);
	case 'c':
		run_user(&runs[1]);
	case 'p':
		run_user(&runs[2]);
	case '1':
	case '2':
	case '3':
	case '4':
	case '5':
	case '6':
	case '7':
		run_user(&runs[3 + (c - '1')]);
	case 'b':
		boot_with_spinner();
	case 'q':
		ready_selftest();
	case 'l':
		tick_late_selftest();
		break;
	case 'e':
		run_command("exc", "");
		run_command("exc", "-b");
		break;
	case 'w': {
		// Free memory 128 MiB into RAM, far beyond the locked page of the image.
		uintptr_t stack = 128 << 20;
		the_copy(THE, reinterpret_cast<the_t *>(stack));
		// Forget the translation again, so that the first touch of the stack is a window
		// spill, itself a trap handler, which then misses in the TLB.
		register uint64_t o0 asm("o0") = stack;
		register uint64_t o1 asm("o1") = 0;
		register uint64_t o2 asm("o2") = MAP_DTLB;
		asm volatile("ta %3"
		             : "+r"(o0), "+r"(o1), "+r"(o2)
		             : "i"(MMU_UNMAP_ADDR)
		             : "memory");
		interrupt_register(13, "selftest", far_handler);
		context_save_arch(&far_ctx);
		context_set(&far_ctx, reinterpret_cast<uintptr_t>(far_stack_main), stack,
		    STACK_SIZE);
		if (context_save_arch(&back_ctx))
			context_restore_arch(&far_ctx);
		printf("back on the boot stack\n");
		break;
	}
	default:
		break;
	}
}
