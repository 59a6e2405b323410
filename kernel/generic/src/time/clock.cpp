// The clock tick, run 100 times a second by the platform timer with interrupts disabled.
#include <time/clock.h>
#include <time/timeout.h>
#include <arch/barrier.h>
#include <arch/cycle.h>
#include <arch/mm/page.h>
#include <cpu.h>
#include <ddi/ddi.h>
#include <mm/frame.h>
#include <panic.h>
#include <proc/scheduler.h>
#include <proc/thread.h>
#include <sysinfo/sysinfo.h>
#include <the.h>
#include <udebug/udebug.h>

uptime_t *uptime;

// The uptime frame, mappable by every task.
static parea_t clock_parea;

// Microseconds within the current second, kept apart from the shared page.
static uint64_t secfrag;

void clock_counter_init()
{
	uintptr_t faddr = frame_alloc(0, FRAME_ATOMIC);
	if (faddr == 0)
		panic("Cannot allocate page for clock.");
	uptime = reinterpret_cast<uptime_t *>(PA2KA(faddr));
	uptime->seconds1 = 0;
	uptime->useconds = 0;
	uptime->seconds2 = 0;

	clock_parea.pbase = faddr;
	clock_parea.frames = 1;
	clock_parea.unpriv = true;
	ddi_parea_register(&clock_parea);

	sysinfo_set_item_val("clock.faddr", nullptr, faddr);
}

static void clock_update_counters()
{
	if (CPU->id != 0)
		return;
	secfrag += USEC_PER_TICK;
	if (secfrag > 999999) {
		secfrag -= 1000000;
		uptime->seconds1 = uptime->seconds1 + 1;
		write_barrier();
		uptime->useconds = secfrag;
		write_barrier();
		uptime->seconds2 = uptime->seconds1;
	} else {
		uptime->useconds = uptime->useconds + USEC_PER_TICK;
	}
}

static void cpu_update_accounting()
{
	irq_spinlock_lock(&CPU->lock, false);
	uint64_t now = get_cycle();
	CPU->busy_cycles += now - CPU->last_cycle;
	CPU->last_cycle = now;
	irq_spinlock_unlock(&CPU->lock, false);
}

static void clock_expire_timeouts()
{
	irq_spinlock_lock(&CPU->timeoutlock, false);
	link_t *head = &CPU->timeout_active_head;
	while (!list_empty(head)) {
		timeout_t *t = list_get_instance(head->next, timeout_t, link);
		irq_spinlock_lock(&t->lock, false);
		if (t->ticks != 0) {
			t->ticks--;
			irq_spinlock_unlock(&t->lock, false);
			break;
		}
		list_remove(&t->link);
		timeout_handler_t handler = t->handler;
		void *arg = t->arg;
		timeout_reinitialize(t);
		irq_spinlock_unlock(&t->lock, false);
		irq_spinlock_unlock(&CPU->timeoutlock, false);

		// Handlers run with no lock held: they may take threads_lock and (un)register.
		handler(arg);

		irq_spinlock_lock(&CPU->timeoutlock, false);
	}
	irq_spinlock_unlock(&CPU->timeoutlock, false);
}

void clock()
{
	uint64_t missed = CPU->missed_clock_ticks;

	// The busy time up to now is accounted by the first round below, after nothing but the
	// uptime counters: an account here as well would only split the same span in two, since
	// nobody else writes this processor's counters while its interrupts are off.
	for (uint64_t i = 0; i <= missed; i++) {
		clock_update_counters();
		cpu_update_accounting();
		clock_expire_timeouts();
	}
	CPU->missed_clock_ticks = 0;

	if (THREAD) {
		irq_spinlock_lock(&CPU->lock, false);
		CPU->needs_relink += 1 + missed;
		irq_spinlock_unlock(&CPU->lock, false);

		// The quantum is written only on the processor the thread runs on, by the scheduler
		// that gives it and by this tick, both with interrupts off, and nobody elsewhere
		// reads it: the thread's lock would guard it against no one.
		uint64_t ticks = THREAD->ticks;
		if (ticks != 0)
			THREAD->ticks = ticks > missed + 1 ? ticks - (missed + 1) : 0;

		// Preempted at the first tick that finds the quantum already spent.
		if (ticks == 0 && !PREEMPTION_DISABLED) {
			scheduler();
			// The debugger's chance to stop a thread returning to user space comes with
			// it.
			udebug_before_thread_runs();
		}
	}
}
