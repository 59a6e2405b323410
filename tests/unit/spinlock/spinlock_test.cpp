// Interrupt-level bookkeeping of the interrupt-safe spinlocks, preemption counting, atomics.
#include <gtest/gtest.h>

#include "kernel_names.h"
#include <atomic.h>
#include <preemption.h>
#include <synch/spinlock.h>
#include <the.h>

namespace
{

class Spinlock : public ::testing::Test
{
protected:
	void SetUp() override
	{
		the_initialize(THE);
		interrupts_enable();
		irq_spinlock_initialize(&a, "a");
		irq_spinlock_initialize(&b, "b");
	}

	irq_spinlock_t a;
	irq_spinlock_t b;
};

using SpinlockDeathTest = Spinlock;

TEST_F(Spinlock, GuardedLockRestoresLevelSeenAtAcquisition)
{
	irq_spinlock_lock(&a, true);
	EXPECT_TRUE(interrupts_disabled());
	EXPECT_TRUE(a.guard);
	EXPECT_EQ(THE->preemption_disabled, 1u);
	// Other locks taken and released in between with false do not touch the level.
	irq_spinlock_lock(&b, false);
	EXPECT_FALSE(b.guard);
	EXPECT_EQ(THE->preemption_disabled, 2u);
	irq_spinlock_unlock(&b, false);
	EXPECT_TRUE(interrupts_disabled());
	irq_spinlock_unlock(&a, true);
	EXPECT_FALSE(interrupts_disabled());
	EXPECT_FALSE(a.guard);
	EXPECT_EQ(THE->preemption_disabled, 0u);
}

TEST_F(Spinlock, GuardedLockKeepsInterruptsOffWhenTheyWereOff)
{
	interrupts_disable();
	irq_spinlock_lock(&a, true);
	irq_spinlock_unlock(&a, true);
	EXPECT_TRUE(interrupts_disabled());
}

TEST_F(Spinlock, RestoreAppliesOnlyTheInterruptBit)
{
	irq_spinlock_lock(&a, true);
	host_pstate() |= PSTATE_PEF_BIT; // enabled the FPU meanwhile
	irq_spinlock_unlock(&a, true);
	EXPECT_TRUE(host_pstate() & PSTATE_PEF_BIT);
	EXPECT_FALSE(interrupts_disabled());
	host_pstate() &= ~PSTATE_PEF_BIT;
}

TEST_F(Spinlock, PassMovesTheObligation)
{
	irq_spinlock_lock(&a, true);
	irq_spinlock_pass(&a, &b);
	EXPECT_FALSE(a.guard);
	EXPECT_TRUE(b.guard);
	EXPECT_TRUE(interrupts_disabled());
	EXPECT_EQ(THE->preemption_disabled, 1u);
	irq_spinlock_unlock(&b, true);
	EXPECT_FALSE(interrupts_disabled());
}

TEST_F(Spinlock, ExchangeMovesTheObligation)
{
	irq_spinlock_lock(&a, true);
	irq_spinlock_exchange(&a, &b);
	EXPECT_FALSE(a.guard);
	EXPECT_TRUE(b.guard);
	EXPECT_EQ(THE->preemption_disabled, 1u);
	irq_spinlock_unlock(&b, true);
	EXPECT_FALSE(interrupts_disabled());
}

TEST_F(Spinlock, ExchangeFromUnguardedLockLeavesNewLockUnguarded)
{
	interrupts_disable();
	irq_spinlock_lock(&a, false);
	irq_spinlock_exchange(&a, &b);
	EXPECT_FALSE(b.guard);
	irq_spinlock_unlock(&b, false);
	EXPECT_TRUE(interrupts_disabled());
	EXPECT_EQ(THE->preemption_disabled, 0u);
}

TEST_F(Spinlock, TrylockSucceedsWithoutGuarding)
{
	interrupts_disable();
	EXPECT_TRUE(irq_spinlock_trylock(&a));
	EXPECT_FALSE(a.guard);
	EXPECT_TRUE(irq_spinlock_locked(&a));
	irq_spinlock_unlock(&a, false);
}

TEST_F(Spinlock, PlainSpinlockCountsPreemption)
{
	spinlock_t s;
	spinlock_initialize(&s, "s");
	spinlock_lock(&s);
	EXPECT_TRUE(spinlock_trylock(&s));
	EXPECT_EQ(THE->preemption_disabled, 2u);
	spinlock_unlock(&s);
	spinlock_unlock(&s);
	EXPECT_FALSE(PREEMPTION_DISABLED);
}

// A lock held only for a few steps with interrupts off is checked as taking and releasing it
// would check it, and leaves the preemption count and the lock as they were.
TEST_F(Spinlock, BriefHoldOnlyChecks)
{
	interrupts_disable();
	irq_spinlock_brief(&a);
	EXPECT_FALSE(a.guard);
	EXPECT_EQ(THE->preemption_disabled, 0u);
	EXPECT_TRUE(interrupts_disabled());
}

// Each misuse halts with the expression text of its assertion.
struct Misuse {
	const char *name;
	void (*run)(irq_spinlock_t *a, irq_spinlock_t *b);
	const char *expression;
};

const Misuse misuses[] = {
    {"LockWithoutDisabling",
        [](irq_spinlock_t *a, irq_spinlock_t *) { irq_spinlock_lock(a, false); },
        "interrupts_disabled\\(\\)"},
    {"UnlockWithInterruptsOn",
        [](irq_spinlock_t *a, irq_spinlock_t *) { irq_spinlock_unlock(a, false); },
        "irq_spinlock_unlock\\(\\) at (.*/)?generic/src/synch/spinlock.cpp:[0-9]+:\ninterrupts_disabled\\(\\)"},
    {"UnlockGuardedWithoutRestore",
        [](irq_spinlock_t *a, irq_spinlock_t *) {
	        irq_spinlock_lock(a, true);
	        irq_spinlock_unlock(a, false);
        },
        "!lock->guard"},
    {"UnlockUnguardedWithRestore",
        [](irq_spinlock_t *a, irq_spinlock_t *) {
	        interrupts_disable();
	        irq_spinlock_lock(a, false);
	        irq_spinlock_unlock(a, true);
        },
        "lock->guard"},
    {"PassedLockReleasedWithoutRestore",
        [](irq_spinlock_t *a, irq_spinlock_t *b) {
	        irq_spinlock_lock(a, true);
	        irq_spinlock_pass(a, b);
	        irq_spinlock_unlock(b, false);
        },
        "!lock->guard"},
    {"PassWithInterruptsOn", [](irq_spinlock_t *a, irq_spinlock_t *b) { irq_spinlock_pass(a, b); },
        "interrupts_disabled\\(\\)"},
    {"ExchangeWithInterruptsOn",
        [](irq_spinlock_t *a, irq_spinlock_t *b) { irq_spinlock_exchange(a, b); },
        "interrupts_disabled\\(\\)"},
    {"TrylockWithInterruptsOn",
        [](irq_spinlock_t *a, irq_spinlock_t *) { irq_spinlock_trylock(a); },
        "interrupts_disabled\\(\\)"},
    {"BriefHoldWithInterruptsOn",
        [](irq_spinlock_t *a, irq_spinlock_t *) { irq_spinlock_brief(a); },
        "irq_spinlock_brief\\(\\) at (.*/)?generic/src/synch/spinlock.cpp:[0-9]+:\ninterrupts_disabled\\(\\)"},
    {"BriefHoldOfAGuardedLock",
        [](irq_spinlock_t *a, irq_spinlock_t *) {
	        irq_spinlock_lock(a, true);
	        irq_spinlock_brief(a);
        },
        "!lock->guard"},
    {"PreemptionEnabledTooOften", [](irq_spinlock_t *, irq_spinlock_t *) { preemption_enable(); },
        "preemption_enable\\(\\) at (.*/)?generic/src/preempt/preemption.cpp:[0-9]+:\nPREEMPTION_DISABLED"},
};

TEST_F(SpinlockDeathTest, MisuseHaltsWithItsAssertion)
{
	for (const Misuse &m : misuses) {
		SCOPED_TRACE(m.name);
		EXPECT_DEATH(m.run(&a, &b), m.expression);
	}
}

TEST(Atomic, Operations)
{
	atomic_t v;
	atomic_set(&v, 10);
	EXPECT_EQ(atomic_postinc(&v), 10u);
	EXPECT_EQ(atomic_get(&v), 11u);
	atomic_set(&v, 10);
	EXPECT_EQ(atomic_preinc(&v), 11u);
	EXPECT_EQ(atomic_postdec(&v), 11u);
	EXPECT_EQ(atomic_get(&v), 10u);
	atomic_set(&v, 11);
	EXPECT_EQ(atomic_predec(&v), 10u);
	atomic_inc(&v);
	atomic_inc(&v);
	atomic_dec(&v);
	EXPECT_EQ(atomic_get(&v), 11u);
	atomic_set(&v, 0);
	EXPECT_EQ(atomic_predec(&v), ~0ul);
	EXPECT_EQ(atomic_postinc(&v), ~0ul);
	EXPECT_EQ(atomic_get(&v), 0u);
	EXPECT_EQ(test_and_set(&v), 0u);
	EXPECT_EQ(test_and_set(&v), 1u);
}

} // namespace
