// Interrupt-safe spinlocks: the out-of-line part (the rest is inline in the header).
// Host tests build the inline operations here as ordinary functions.
#define IRQ_SPINLOCK_DEFINE
#include <synch/spinlock.h>
#include <panic.h>
#include <arch/asm.h>

void irq_spinlock_initialize(irq_spinlock_t *lock, const char *name)
{
	spinlock_initialize(&lock->lock, name);
	lock->guard = false;
	lock->ipl = 0;
}

void irq_spinlock_misuse(const char *func, const char *expr)
{
	panic_assert("%s() at %s:%u:\n%s", func, __FILE__, __LINE__, expr);
}
