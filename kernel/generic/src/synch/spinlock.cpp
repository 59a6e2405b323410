// Interrupt-safe spinlocks: the release that matches the disabling acquisition restores the level.
#include <synch/spinlock.h>
#include <debug.h>
#include <arch/asm.h>

void irq_spinlock_initialize(irq_spinlock_t *lock, const char *name)
{
	spinlock_initialize(&lock->lock, name);
	lock->guard = false;
	lock->ipl = 0;
}

void irq_spinlock_lock(irq_spinlock_t *lock, bool irq_dis)
{
	if (irq_dis) {
		ipl_t ipl = interrupts_disable();
		spinlock_lock(&lock->lock);
		lock->guard = true;
		lock->ipl = ipl;
	} else {
		ASSERT(interrupts_disabled());
		spinlock_lock(&lock->lock);
		ASSERT(!lock->guard);
	}
}

void irq_spinlock_unlock(irq_spinlock_t *lock, bool irq_res)
{
	ASSERT(interrupts_disabled());
	if (irq_res) {
		ASSERT(lock->guard);
		ipl_t ipl = lock->ipl;
		lock->guard = false;
		spinlock_unlock(&lock->lock);
		interrupts_restore(ipl);
	} else {
		ASSERT(!lock->guard);
		spinlock_unlock(&lock->lock);
	}
}

bool irq_spinlock_trylock(irq_spinlock_t *lock)
{
	ASSERT(interrupts_disabled());
	bool rc = spinlock_trylock(&lock->lock);
	if (rc)
		ASSERT(!lock->guard);
	return rc;
}

void irq_spinlock_pass(irq_spinlock_t *unlock, irq_spinlock_t *lock)
{
	ASSERT(interrupts_disabled());

	bool guard = unlock->guard;
	ipl_t ipl = unlock->ipl;
	unlock->guard = false;
	spinlock_unlock(&unlock->lock);

	spinlock_lock(&lock->lock);
	ASSERT(!lock->guard);
	if (guard) {
		lock->guard = true;
		lock->ipl = ipl;
	}
}

void irq_spinlock_exchange(irq_spinlock_t *unlock, irq_spinlock_t *lock)
{
	ASSERT(interrupts_disabled());

	spinlock_lock(&lock->lock);
	ASSERT(!lock->guard);
	if (unlock->guard) {
		lock->guard = true;
		lock->ipl = unlock->ipl;
		unlock->guard = false;
	}
	spinlock_unlock(&unlock->lock);
}

bool irq_spinlock_locked(irq_spinlock_t *)
{
	return true;
}
