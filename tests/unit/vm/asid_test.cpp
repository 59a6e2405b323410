// ASID allocation over a simulated TLB: identifiers in FIFO order, the inactive list, stealing
// from the space inactive longest, and no space ever finding another's translations.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "../adt/host_heap.h"
#include "kernel_names.h"
#include <arch/asm.h>
#include <mm/as.h>
#include <mm/asid.h>
#include <mm/tlb.h>

as_t *AS_KERNEL;

namespace
{

// The simulated TLB: per context, the address space whose translations it holds.
std::multimap<asid_t, const as_t *> tlb;
std::vector<const as_t *> tsb_invalidated;

} // namespace

void tlb_invalidate_asid(asid_t asid)
{
	tlb.erase(asid);
}

void tsb_invalidate(as_t *as, uintptr_t page, size_t pages)
{
	EXPECT_EQ(page, 0u);
	EXPECT_EQ(pages, static_cast<size_t>(-1));
	tsb_invalidated.push_back(as);
}

namespace
{

class Asid : public testing::Test
{
protected:
	void SetUp() override
	{
		tlb.clear();
		tsb_invalidated.clear();
		list_initialize(&inactive_as_with_asid_head);
		kernel_.asid = ASID_KERNEL;
		kernel_.cpu_refcount = 0;
		link_initialize(&kernel_.inactive_as_with_asid_link);
		AS_KERNEL = &kernel_;
		asid_fifo_init();
		current_ = nullptr;
	}

	as_t *make()
	{
		spaces_.push_back(std::make_unique<as_t>());
		as_t *as = spaces_.back().get();
		as->asid = ASID_INVALID;
		as->cpu_refcount = 0;
		link_initialize(&as->inactive_as_with_asid_link);
		return as;
	}

	// What the scheduler does on one processor: the old space stops, the new one runs and
	// fills the TLB with translations of its own in its context.
	void run(as_t *as)
	{
		ipl_t ipl = interrupts_disable();
		spinlock_lock(&asidlock);
		if (current_)
			asid_deactivate(current_);
		asid_activate(as);
		spinlock_unlock(&asidlock);
		interrupts_restore(ipl);
		current_ = as;

		auto [first, last] = tlb.equal_range(as->asid);
		for (auto it = first; it != last; ++it)
			ASSERT_EQ(it->second, as)
			    << "context " << as->asid << " holds another space's entries";
		tlb.emplace(as->asid, as);
	}

	void destroy(as_t *as)
	{
		ipl_t ipl = interrupts_disable();
		spinlock_lock(&asidlock);
		asid_release(as);
		spinlock_unlock(&asidlock);
		interrupts_restore(ipl);
	}

	size_t inactive()
	{
		size_t n = 0;
		for (link_t *l = inactive_as_with_asid_head.next; l != &inactive_as_with_asid_head;
		     l = l->next)
			n++;
		return n;
	}

	as_t kernel_{};
	as_t *current_;
	std::vector<std::unique_ptr<as_t>> spaces_;
};

TEST_F(Asid, FirstSpacesGetTwoThenThree)
{
	as_t *a = make(), *b = make();
	run(a);
	run(b);
	EXPECT_EQ(a->asid, 2);
	EXPECT_EQ(b->asid, 3);
	EXPECT_EQ(inactive(), 1u); // a
	run(&kernel_);
	EXPECT_EQ(kernel_.asid, ASID_KERNEL);
	EXPECT_EQ(inactive(), 2u); // the kernel's space never enters the list
	EXPECT_EQ(asids_allocated, 2u);
}

TEST_F(Asid, RunningAgainKeepsTheIdentifier)
{
	as_t *a = make(), *b = make();
	run(a);
	run(b);
	run(a);
	run(a);
	EXPECT_EQ(a->asid, 2);
	EXPECT_EQ(a->cpu_refcount, 1u);
	EXPECT_EQ(asids_allocated, 2u);
	EXPECT_EQ(inactive(), 1u);
}

TEST_F(Asid, The8191stStealsFromTheFirstThatStoppedRunning)
{
	std::vector<as_t *> v;
	for (size_t i = 0; i < ASIDS_ALLOCABLE; i++) {
		v.push_back(make());
		run(v.back());
		ASSERT_EQ(v.back()->asid, ASID_START + i);
	}
	run(&kernel_);
	EXPECT_EQ(asids_allocated, ASIDS_ALLOCABLE);
	EXPECT_EQ(inactive(), ASIDS_ALLOCABLE);

	as_t *extra = make();
	run(extra);
	EXPECT_EQ(extra->asid, 2);
	EXPECT_EQ(v[0]->asid, ASID_INVALID);
	ASSERT_EQ(tsb_invalidated.size(), 1u);
	EXPECT_EQ(tsb_invalidated[0], v[0]);
	EXPECT_EQ(asids_allocated, ASIDS_ALLOCABLE);

	// The robbed one gets a fresh identifier when it runs again, stolen in turn from the next
	// oldest, and never sees the entries the thief left.
	run(v[0]);
	EXPECT_EQ(v[0]->asid, 3);
	EXPECT_EQ(v[1]->asid, ASID_INVALID);
	run(v[1]);
	EXPECT_EQ(v[1]->asid, 4);
}

TEST_F(Asid, AReturnedIdentifierComesAfterEveryFreeOne)
{
	as_t *a = make(), *b = make();
	run(a);
	run(b);
	run(&kernel_);
	destroy(a);
	EXPECT_EQ(a->asid, ASID_INVALID);
	EXPECT_EQ(asids_allocated, 1u);
	EXPECT_EQ(inactive(), 1u);
	as_t *c = make();
	run(c);
	EXPECT_EQ(c->asid, 4);
	// Run the rest of the free identifiers out; 2 comes back last, purged of a's entries.
	as_t *last = nullptr;
	for (size_t i = 0; i < ASIDS_ALLOCABLE - 3; i++) {
		last = make();
		run(last);
	}
	EXPECT_EQ(last->asid, ASID_MAX);
	as_t *d = make();
	run(d);
	EXPECT_EQ(d->asid, 2);
}

TEST_F(Asid, ARunningSpaceIsNeverRobbed)
{
	std::vector<as_t *> v;
	for (size_t i = 0; i < ASIDS_ALLOCABLE; i++) {
		v.push_back(make());
		run(v.back());
	}
	// The last one still runs; everything else is inactive. Thieves take the oldest first and
	// never the one running.
	for (size_t i = 0; i < 100; i++) {
		as_t *t = make();
		run(t);
		EXPECT_EQ(v[i]->asid, ASID_INVALID);
		EXPECT_NE(v.back()->asid, ASID_INVALID);
	}
}

} // namespace
