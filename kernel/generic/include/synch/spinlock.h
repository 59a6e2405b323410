// Spinlocks and interrupt-safe spinlocks; on one processor a spinlock only disables preemption.
#pragma once

#include <typedefs.h>
#include <preemption.h>

struct spinlock_t {
};

struct irq_spinlock_t {
	spinlock_t lock;
	bool guard;  // held by an acquisition that disabled interrupts itself
	ipl_t ipl;   // the level that acquisition's release restores
};

#define SPINLOCK_DECLARE(name) spinlock_t name
#define SPINLOCK_EXTERN(name) extern spinlock_t name
#define SPINLOCK_INITIALIZE(name) spinlock_t name = {}
#define SPINLOCK_STATIC_INITIALIZE(name) static spinlock_t name = {}
#define IRQ_SPINLOCK_DECLARE(name) irq_spinlock_t name
#define IRQ_SPINLOCK_EXTERN(name) extern irq_spinlock_t name
#define IRQ_SPINLOCK_INITIALIZE(name) irq_spinlock_t name = {{}, false, 0}
#define IRQ_SPINLOCK_STATIC_INITIALIZE(name) static irq_spinlock_t name = {{}, false, 0}

static inline void spinlock_initialize(spinlock_t *, const char *)
{
}

static inline void spinlock_lock(spinlock_t *)
{
	preemption_disable();
}

static inline bool spinlock_trylock(spinlock_t *)
{
	preemption_disable();
	return true;
}

static inline void spinlock_unlock(spinlock_t *)
{
	preemption_enable();
}

// Only meaningful inside assertions: a stateless lock cannot tell.
static inline bool spinlock_locked(spinlock_t *)
{
	return true;
}

void irq_spinlock_initialize(irq_spinlock_t *lock, const char *name);
void irq_spinlock_lock(irq_spinlock_t *lock, bool irq_dis);
void irq_spinlock_unlock(irq_spinlock_t *lock, bool irq_res);
bool irq_spinlock_trylock(irq_spinlock_t *lock);
void irq_spinlock_pass(irq_spinlock_t *unlock, irq_spinlock_t *lock);
void irq_spinlock_exchange(irq_spinlock_t *unlock, irq_spinlock_t *lock);
bool irq_spinlock_locked(irq_spinlock_t *lock);
