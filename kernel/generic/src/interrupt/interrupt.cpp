// The exception table: every exception and interrupt level has a named handler and statistics.
#include <interrupt/interrupt.h>
#include <arch/cycle.h>
#include <cpu.h>
#include <debug.h>
#include <debug/stacktrace.h>
#include <panic.h>
#include <arch/trap_frame.h>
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

	if (CPU) {
		irq_spinlock_lock(&CPU->lock, false);
		if (CPU->idle) {
			uint64_t now = get_cycle();
			CPU->idle_cycles += now - CPU->last_cycle;
			CPU->last_cycle = now;
			CPU->idle = false;
		}
		irq_spinlock_unlock(&CPU->lock, false);
	}

	uint64_t begin = get_cycle();

	// The debugger sees the interrupted state while the handler runs.
	if (THREAD)
		THREAD->udebug.uspace_state = istate;
	exc_table[n].handler(n + IVT_FIRST, istate);
	if (THREAD)
		THREAD->udebug.uspace_state = nullptr;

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
	    static_cast<unsigned long>(TASK->taskid), reinterpret_cast<void *>(istate_get_pc(istate)));
	stack_trace_istate(istate);
	printf("Kill message: ");
	va_list args;
	va_start(args, fmt);
	vprintf(fmt, args);
	va_end(args);
	printf("\n");

	task_kill_self(true);
}

istate_t *istate_get(thread_t *thread)
{
	return reinterpret_cast<istate_t *>(thread->kstack + STACK_SIZE - ISTATE_BELOW_STACK_TOP);
}

void exc_init()
{
	for (unsigned int i = 0; i < IVT_ITEMS; i++)
		exc_register(i, "undef", false, exc_undef);
	// The "exc" command is registered here once the kernel console exists.
}
