// The exception table: every exception and interrupt level has a named handler and statistics.
#include <interrupt/interrupt.h>
#include <ipc/event.h>
#include <udebug/udebug.h>
#include <arch/cycle.h>
#include <cpu.h>
#include <debug.h>
#include <debug/stacktrace.h>
#include <panic.h>
#include <arch/trap_frame.h>
#include <console/indev.h>
#include <console/kconsole.h>
#include <debug/symtab.h>
#include <lib/str.h>
#include <print.h>
#include <proc/task.h>
#include <proc/thread.h>
#include <stdarg.h>
#include <the.h>

exc_table_t exc_table[IVT_ITEMS];
IRQ_SPINLOCK_INITIALIZE(exctbl_lock);

iroutine_t exc_register(unsigned int n, const char *name, bool hot, iroutine_t handler)
{
	ASSERT(n < IVT_ITEMS);

	irq_spinlock_lock(&exctbl_lock, true);
	iroutine_t old = exc_table[n].handler;
	exc_table[n].handler = handler;
	exc_table[n].name = name;
	exc_table[n].hot = hot;
	exc_table[n].cycles = 0;
	exc_table[n].count = 0;
	irq_spinlock_unlock(&exctbl_lock, true);

	return old;
}

// Called by the trap code with interrupts disabled.
void exc_dispatch(unsigned int n, istate_t *istate)
{
	ASSERT(n < IVT_ITEMS);

	// The cycles up to the trap were the thread's own, in user mode.
	if (THREAD) {
		irq_spinlock_lock(&THREAD->lock, false);
		thread_update_accounting(true);
		irq_spinlock_unlock(&THREAD->lock, false);
	}

	if (CPU)
		cpu_idle_end();

	uint64_t begin = get_cycle();

	// The debugger sees the interrupted state while the handler runs; an interrupt taken inside
	// a system call gives the call's state back afterwards.
	istate_t *prev_state = THREAD ? THREAD->udebug.uspace_state : nullptr;
	if (THREAD)
		THREAD->udebug.uspace_state = istate;
	exc_table[n].handler(n + IVT_FIRST, istate);
	if (THREAD)
		THREAD->udebug.uspace_state = prev_state;

	// A thread asked to exit leaves on its way back to user space.
	if (THREAD && THREAD->interrupted && istate_from_uspace(istate))
		thread_exit();

	uint64_t end = get_cycle();

	irq_spinlock_lock(&exctbl_lock, false);
	exc_table[n].cycles += end - begin;
	exc_table[n].count++;
	irq_spinlock_unlock(&exctbl_lock, false);

	// The time in the handler is charged to nobody.
	if (THREAD) {
		irq_spinlock_lock(&THREAD->lock, false);
		THREAD->last_cycle = end;
		irq_spinlock_unlock(&THREAD->lock, false);
	}
}

void exc_undef(unsigned int n, istate_t *istate)
{
	fault_if_from_uspace(istate, "Unhandled exception %u.", n);
	panic_badtrap(istate, n, "Unhandled exception %u.", n);
}

void fault_if_from_uspace(istate_t *istate, const char *fmt, ...)
{
	if (!istate_from_uspace(istate))
		return;

	printf("Task %s (%lu) killed due to an exception at program counter %p.\n", TASK->name,
	    static_cast<unsigned long>(TASK->taskid),
	    reinterpret_cast<void *>(istate_get_pc(istate)));
	stack_trace_istate(istate);
	printf("Kill message: ");
	va_list args;
	va_start(args, fmt);
	vprintf(fmt, args);
	va_end(args);
	printf("\n");

	// A watcher of faults hears of it, and a debugger may look at the thread before it dies.
	if (event_is_subscribed(EVENT_FAULT)) {
		uint64_t id = TASK->taskid;
		event_notify(EVENT_FAULT, id & 0xffffffff, id >> 32,
		    reinterpret_cast<sysarg_t>(THREAD), 0, 0);
		// Not every fault comes through the exception dispatch: the debugger reads this
		// state.
		THREAD->udebug.uspace_state = istate;
		udebug_thread_fault();
	}
	task_kill_self(true);
}

istate_t *istate_get(thread_t *thread)
{
	return istate_at_kstack(thread->kstack);
}

// Lines of a listing before it waits for a key.
static constexpr unsigned int EXC_SCREEN_ROWS = 23;

static int cmd_exc_print(cmd_arg_t *argv)
{
	const char *arg = static_cast<const char *>(argv[0].buffer);
	bool all;
	if (str_cmp(arg, "") == 0) {
		all = false;
	} else if (str_cmp(arg, "-a") == 0) {
		all = true;
	} else {
		printf("Unknown argument \"%s\".\n", arg);
		return 1;
	}

	irq_spinlock_lock(&exctbl_lock, true);
	printf("[exc   ] [description       ] [count   ] [cycles  ] [handler         ]\n");
	printf("         [symbol\n");
	unsigned int rows = 2;
	for (unsigned int i = 0; i < IVT_ITEMS; i++) {
		if (!all && !exc_table[i].hot)
			continue;

		uint64_t count, cycles;
		char count_suffix, cycles_suffix;
		order_suffix(exc_table[i].count, &count, &count_suffix);
		order_suffix(exc_table[i].cycles, &cycles, &cycles_suffix);
		printf("%-8u %-20s %9lu%c %9lu%c %18p\n", i + IVT_FIRST, exc_table[i].name,
		    static_cast<unsigned long>(count), count_suffix,
		    static_cast<unsigned long>(cycles), cycles_suffix,
		    reinterpret_cast<void *>(exc_table[i].handler));
		printf("         %s\n",
		    symtab_fmt_name_lookup(reinterpret_cast<uintptr_t>(exc_table[i].handler)));

		rows += 2;
		if (rows > EXC_SCREEN_ROWS) {
			// No keys to wait for without an input device.
			irq_spinlock_unlock(&exctbl_lock, true);
			if (stdin) {
				printf(" -- Press any key to continue -- ");
				indev_pop_character(stdin);
			}
			irq_spinlock_lock(&exctbl_lock, true);
			printf("\n");
			rows = 0;
		}
	}
	irq_spinlock_unlock(&exctbl_lock, true);
	return 1;
}

static char exc_flag_buf[MAX_CMDLINE + 1];
static constinit cmd_arg_t exc_argv[] = {
    {ARG_TYPE_STRING_OPTIONAL, exc_flag_buf, sizeof(exc_flag_buf), 0, 0},
};
static constinit cmd_info_t exc_info = {
    {nullptr, nullptr},
    "exc",
    "Print exception table (use -a for all exceptions).",
    cmd_exc_print,
    1,
    exc_argv,
    nullptr,
    {},
};

void exc_init()
{
	for (unsigned int i = 0; i < IVT_ITEMS; i++)
		exc_register(i, "undef", false, exc_undef);

	cmd_initialize(&exc_info);
	if (!cmd_register(&exc_info))
		printf("Cannot register command %s\n", exc_info.name);
}
