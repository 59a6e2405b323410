// Spinlocks and interrupt-safe spinlocks; on one processor a spinlock only disables preemption.
#pragma once

#include <typedefs.h>
#include <preemption.h>
#include <arch/asm.h>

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

[[gnu::always_inline]] static inline void spinlock_lock(spinlock_t *)
{
	preemption_disable();
}

[[gnu::always_inline]] static inline bool spinlock_trylock(spinlock_t *)
{
	preemption_disable();
	return true;
}

[[gnu::always_inline]] static inline void spinlock_unlock(spinlock_t *)
{
	preemption_enable();
}

// Only meaningful inside assertions: a stateless lock cannot tell.
static inline bool spinlock_locked(spinlock_t *)
{
	return true;
}

void irq_spinlock_initialize(irq_spinlock_t *lock, const char *name);

// Only meaningful inside assertions: a stateless lock cannot tell.
static inline bool irq_spinlock_locked(irq_spinlock_t *)
{
	return true;
}

// The interrupt-safe operations are inline: a switch takes several of them, and a call each would
// cost a register window. Host tests put recording stubs in their place, so there they are
// ordinary functions, defined in spinlock.cpp.
#ifdef KERNEL_HOST_TEST
void irq_spinlock_lock(irq_spinlock_t *lock, bool irq_dis);
void irq_spinlock_unlock(irq_spinlock_t *lock, bool irq_res);
bool irq_spinlock_trylock(irq_spinlock_t *lock);
void irq_spinlock_pass(irq_spinlock_t *unlock, irq_spinlock_t *lock);
void irq_spinlock_exchange(irq_spinlock_t *unlock, irq_spinlock_t *lock);
#define IRQ_SPINLOCK_OP
#else
#define IRQ_SPINLOCK_OP [[gnu::always_inline]] static inline
#endif

// A misuse panics like an assertion of the operation, from out of line: the operations stay leaf.
extern "C" [[noreturn, gnu::cold]] void irq_spinlock_misuse(const char *func, const char *expr);
#define IRQ_SPINLOCK_CHECK(expr) \
	do { \
		if (__builtin_expect(!(expr), 0)) \
			noreturn_call_from_leaf(irq_spinlock_misuse, __func__, #expr); \
	} while (0)

#if !defined(KERNEL_HOST_TEST) || defined(IRQ_SPINLOCK_DEFINE)
IRQ_SPINLOCK_OP void irq_spinlock_lock(irq_spinlock_t *lock, bool irq_dis)
{
	if (irq_dis) {
		ipl_t ipl = interrupts_disable();
		spinlock_lock(&lock->lock);
		lock->guard = true;
		lock->ipl = ipl;
	} else {
		IRQ_SPINLOCK_CHECK(interrupts_disabled());
		spinlock_lock(&lock->lock);
		IRQ_SPINLOCK_CHECK(!lock->guard);
	}
}

IRQ_SPINLOCK_OP void irq_spinlock_unlock(irq_spinlock_t *lock, bool irq_res)
{
	IRQ_SPINLOCK_CHECK(interrupts_disabled());
	if (irq_res) {
		IRQ_SPINLOCK_CHECK(lock->guard);
		ipl_t ipl = lock->ipl;
		lock->guard = false;
		spinlock_unlock(&lock->lock);
		interrupts_restore(ipl);
	} else {
		IRQ_SPINLOCK_CHECK(!lock->guard);
		spinlock_unlock(&lock->lock);
	}
}

IRQ_SPINLOCK_OP bool irq_spinlock_trylock(irq_spinlock_t *lock)
{
	IRQ_SPINLOCK_CHECK(interrupts_disabled());
	bool rc = spinlock_trylock(&lock->lock);
	if (rc)
		IRQ_SPINLOCK_CHECK(!lock->guard);
	return rc;
}

// Hands the interrupt level held by unlock over to lock. The release of one plain lock and the
// acquisition of the next leave the preemption count as it was, with interrupts off in between:
// the count is left alone.
IRQ_SPINLOCK_OP void irq_spinlock_pass(irq_spinlock_t *unlock, irq_spinlock_t *lock)
{
	IRQ_SPINLOCK_CHECK(interrupts_disabled());

	bool guard = unlock->guard;
	ipl_t ipl = unlock->ipl;
	unlock->guard = false;

	IRQ_SPINLOCK_CHECK(!lock->guard);
	if (guard) {
		lock->guard = true;
		lock->ipl = ipl;
	}
}

IRQ_SPINLOCK_OP void irq_spinlock_exchange(irq_spinlock_t *unlock, irq_spinlock_t *lock)
{
	IRQ_SPINLOCK_CHECK(interrupts_disabled());

	// One plain lock taken and one released: the preemption count stays as it is.
	IRQ_SPINLOCK_CHECK(!lock->guard);
	if (unlock->guard) {
		lock->guard = true;
		lock->ipl = unlock->ipl;
		unlock->guard = false;
	}
}
#endif

// Stands for irq_spinlock_lock(lock, false) and a later irq_spinlock_unlock(lock, false) around
// a few steps that keep interrupts disabled and neither sleep nor switch: on the one processor
// nothing else runs in between, so the preemption count that the lock would raise and its
// release lower again shows nowhere, and only the checks of both are left.
[[gnu::always_inline]] static inline void irq_spinlock_brief(irq_spinlock_t *lock)
{
	IRQ_SPINLOCK_CHECK(interrupts_disabled());
	IRQ_SPINLOCK_CHECK(!lock->guard);
}
