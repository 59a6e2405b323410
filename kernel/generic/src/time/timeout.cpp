// Time-outs: a per-processor list ordered by expiry, stored as deltas so that a tick only
// touches the head.
#include <time/timeout.h>
#include <time/clock.h>
#include <cpu.h>
#include <debug.h>
#include <panic.h>
#include <the.h>

void timeout_init()
{
	irq_spinlock_initialize(&CPU->timeoutlock, "cpu.timeoutlock");
	list_initialize(&CPU->timeout_active_head);
}

void timeout_reinitialize(timeout_t *timeout)
{
	timeout->cpu = nullptr;
	timeout->ticks = 0;
	timeout->handler = nullptr;
	timeout->arg = nullptr;
	link_initialize(&timeout->link);
}

void timeout_initialize(timeout_t *timeout)
{
	irq_spinlock_initialize(&timeout->lock, "timeout_t_lock");
	timeout_reinitialize(timeout);
}

void timeout_register(timeout_t *timeout, uint64_t time, timeout_handler_t handler, void *arg)
{
	irq_spinlock_lock(&CPU->timeoutlock, true);
	irq_spinlock_lock(&timeout->lock, false);

	if (timeout->cpu)
		panic("Unexpected: timeout->cpu != 0.");

	timeout->cpu = CPU;
	// Only the low 32 bits of the time take part.
	timeout->ticks = static_cast<uint32_t>(time) / USEC_PER_TICK;
	timeout->handler = handler;
	timeout->arg = arg;

	// Equal expiries stay ahead of the new one.
	uint64_t sum = 0;
	link_t *head = &CPU->timeout_active_head;
	link_t *cur = head->next;
	for (; cur != head; cur = cur->next) {
		timeout_t *t = list_get_instance(cur, timeout_t, link);
		irq_spinlock_lock(&t->lock, false);
		bool before = timeout->ticks < sum + t->ticks;
		if (!before)
			sum += t->ticks;
		irq_spinlock_unlock(&t->lock, false);
		if (before)
			break;
	}

	list_insert_before(&timeout->link, cur);
	timeout->ticks -= sum;

	if (cur != head) {
		timeout_t *next = list_get_instance(cur, timeout_t, link);
		irq_spinlock_lock(&next->lock, false);
		next->ticks -= timeout->ticks;
		irq_spinlock_unlock(&next->lock, false);
	}

	irq_spinlock_unlock(&timeout->lock, false);
	irq_spinlock_unlock(&CPU->timeoutlock, true);
}

bool timeout_unregister(timeout_t *timeout)
{
	for (;;) {
		irq_spinlock_lock(&timeout->lock, true);
		if (!timeout->cpu) {
			irq_spinlock_unlock(&timeout->lock, true);
			return false;
		}
		// The list lock comes first in the lock order; starting from the timeout we may
		// only try it.
		if (irq_spinlock_trylock(&timeout->cpu->timeoutlock))
			break;
		irq_spinlock_unlock(&timeout->lock, true);
	}

	cpu_t *cpu = timeout->cpu;
	link_t *next_link = timeout->link.next;
	if (next_link != &cpu->timeout_active_head) {
		timeout_t *next = list_get_instance(next_link, timeout_t, link);
		irq_spinlock_lock(&next->lock, false);
		next->ticks += timeout->ticks;
		irq_spinlock_unlock(&next->lock, false);
	}

	list_remove(&timeout->link);
	irq_spinlock_unlock(&cpu->timeoutlock, false);
	timeout_reinitialize(timeout);
	irq_spinlock_unlock(&timeout->lock, true);
	return true;
}
