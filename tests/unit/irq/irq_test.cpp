// IRQ dispatch: the device that claims the interrupt wins, chains shared by several INRs, the
// console owner's table first, and only the returned record left locked.
#include <gtest/gtest.h>

#include "kernel_names.h"
#include <arch/asm.h>
#include <ddi/irq.h>
#include <the.h>

bool silent = false;

void irq_initialize_arch(irq_t *) {}

namespace
{

struct Device {
	irq_t irq;
	bool raised = false;
	int asked = 0;
};

irq_ownership_t claim(irq_t *irq)
{
	Device *d = static_cast<Device *>(irq->instance);
	d->asked++;
	return d->raised ? IRQ_ACCEPT : IRQ_DECLINE;
}

void make(Device &d, inr_t inr, devno_t devno)
{
	irq_initialize(&d.irq);
	EXPECT_EQ(d.irq.inr, -1);
	EXPECT_EQ(d.irq.devno, -1);
	d.irq.inr = inr;
	d.irq.devno = devno;
	d.irq.claim = claim;
	d.irq.instance = &d;
}

// The returned record is locked: release it as the platform's entry would.
// Dispatch runs in interrupt context: interrupts off.
irq_t *dispatch(inr_t inr)
{
	ipl_t ipl = interrupts_disable();
	irq_t *irq = irq_dispatch_and_lock(inr);
	// On one processor a held spinlock is a preemption-disabled section: exactly the record's.
	EXPECT_EQ(THE->preemption_disabled, irq ? 1u : 0u);
	if (irq)
		irq_spinlock_unlock(&irq->lock, false);
	interrupts_restore(ipl);
	return irq;
}

void insert_uspace(Device &d)
{
	sysarg_t key[] = {static_cast<sysarg_t>(d.irq.inr), static_cast<sysarg_t>(d.irq.devno)};
	hash_table_insert(&irq_uspace_hash_table, key, &d.irq.link);
}

class Irq : public ::testing::Test
{
protected:
	void SetUp() override
	{
		silent = false;
		irq_init(2048, 128);
	}
	void TearDown() override
	{
		hash_table_destroy(&irq_kernel_hash_table);
		hash_table_destroy(&irq_uspace_hash_table);
	}
};

TEST_F(Irq, TableLimits)
{
	EXPECT_EQ(last_inr, 2047);
	EXPECT_EQ(irq_kernel_hash_table.entries, 128u);
	EXPECT_EQ(irq_uspace_hash_table.entries, 128u);
}

TEST_F(Irq, TheClaimingDeviceOfASharedInrWins)
{
	Device a, b;
	make(a, 7, 1);
	make(b, 7, 2);
	irq_register(&a.irq);
	irq_register(&b.irq);

	b.raised = true;
	EXPECT_EQ(dispatch(7), &b.irq);
	a.raised = true;
	EXPECT_EQ(dispatch(7), &a.irq); // both accept: the first in chain order
	a.raised = b.raised = false;
	EXPECT_EQ(dispatch(7), nullptr);
	EXPECT_EQ(THE->preemption_disabled, 0u);
}

TEST_F(Irq, InrsSharingAChainAreKeptApart)
{
	Device five;
	make(five, 5, 1);
	five.raised = true;
	irq_register(&five.irq);
	EXPECT_EQ(dispatch(133), nullptr);
	EXPECT_EQ(dispatch(5), &five.irq);
	EXPECT_EQ(dispatch(-1), nullptr);
	EXPECT_EQ(dispatch(2048), nullptr);
	EXPECT_EQ(dispatch(INT32_MAX), nullptr);
}

TEST_F(Irq, TheConsoleOwnerIsAskedFirst)
{
	Device kernel, user;
	make(kernel, 9, 1);
	make(user, 9, 2);
	kernel.raised = user.raised = true;
	irq_register(&kernel.irq);
	insert_uspace(user);

	EXPECT_EQ(dispatch(9), &kernel.irq);
	silent = true;
	EXPECT_EQ(dispatch(9), &user.irq);
	user.raised = false;
	EXPECT_EQ(dispatch(9), &kernel.irq);
}

TEST_F(Irq, LookupOfAKnownSourceByDeviceNumber)
{
	Device a, b;
	make(a, 3, 10);
	make(b, 3, 11);
	irq_register(&a.irq);
	irq_register(&b.irq);
	sysarg_t key[] = {3, 11};
	ipl_t ipl = interrupts_disable();
	link_t *found = hash_table_find(&irq_kernel_hash_table, key);
	EXPECT_EQ(found, &b.irq.link);
	EXPECT_EQ(a.asked + b.asked, 0); // a search by number asks no device
	EXPECT_EQ(THE->preemption_disabled, found ? 1u : 0u);
	if (found)
		irq_spinlock_unlock(&b.irq.lock, false);
	interrupts_restore(ipl);
}

TEST(IrqLinear, OneInrPerChain)
{
	irq_init(16, 16);
	Device d;
	make(d, 15, 0);
	d.raised = true;
	irq_register(&d.irq);
	EXPECT_EQ(dispatch(15), &d.irq);
	EXPECT_EQ(dispatch(16), nullptr);
	hash_table_destroy(&irq_kernel_hash_table);
	hash_table_destroy(&irq_uspace_hash_table);
}

} // namespace
