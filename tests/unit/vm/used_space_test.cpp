// Used space of an area: every insertion and removal checked against a reference set of pages,
// the edge cases as a table, then long random sequences that split and merge the B+tree.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "../adt/host_heap.h"
#include "kernel_names.h"
#include <mm/as.h>
#include <mm/page.h>

bool mutex_locked(mutex_t *)
{
	return true;
}

namespace
{

constexpr uintptr_t P = PAGE_SIZE;
constexpr uintptr_t BASE = 0x100000;

class BTreeEnvironment : public testing::Environment
{
public:
	void SetUp() override { btree_init(); }
};

const testing::Environment *const env = testing::AddGlobalTestEnvironment(new BTreeEnvironment);

class UsedSpace : public testing::Test
{
protected:
	void SetUp() override
	{
		area_.resident = 0;
		area_.base = BASE;
		btree_create(&area_.used_space);
	}
	void TearDown() override { btree_destroy(&area_.used_space); }

	bool insert(uintptr_t page, size_t count)
	{
		bool ok = used_space_insert(&area_, page, count);
		bool free = true;
		for (size_t i = 0; i < count; i++)
			free = free && !ref_.count(page + i * P);
		EXPECT_EQ(ok, free) << "insert " << std::hex << page << " x" << count;
		if (ok)
			for (size_t i = 0; i < count; i++)
				ref_.insert(page + i * P);
		check();
		return ok;
	}

	// The reference rule: the range must lie inside one recorded interval.
	bool remove(uintptr_t page, size_t count)
	{
		bool ok = used_space_remove(&area_, page, count);
		bool inside = true;
		for (size_t i = 0; i < count; i++)
			inside = inside && ref_.count(page + i * P);
		EXPECT_EQ(ok, inside) << "remove " << std::hex << page << " x" << count;
		if (ok)
			for (size_t i = 0; i < count; i++)
				ref_.erase(page + i * P);
		check();
		return ok;
	}

	// Intervals in key order, disjoint, never adjacent, covering exactly the reference set;
	// resident is their total.
	void check()
	{
		std::set<uintptr_t> seen;
		uintptr_t prev_end = 0;
		bool first = true;
		size_t total = 0;
		for (btree_node_t *leaf : btree_leaves(&area_.used_space)) {
			for (size_t i = 0; i < leaf->keys; i++) {
				uintptr_t b = leaf->key[i];
				size_t c = reinterpret_cast<size_t>(leaf->value[i]);
				ASSERT_GT(c, 0u);
				ASSERT_EQ(b % P, 0u);
				if (!first) {
					ASSERT_GT(b, prev_end)
					    << "intervals touch or overlap at " << std::hex << b;
				}
				first = false;
				prev_end = b + c * P;
				total += c;
				for (size_t j = 0; j < c; j++)
					seen.insert(b + j * P);
				// Every key can be found where the tree's index leads.
				btree_node_t *found;
				ASSERT_EQ(
				    btree_search(&area_.used_space, b, &found), leaf->value[i]);
			}
		}
		ASSERT_EQ(seen, ref_);
		ASSERT_EQ(area_.resident, total);
	}

	size_t intervals()
	{
		size_t n = 0;
		for (btree_node_t *leaf : btree_leaves(&area_.used_space))
			n += leaf->keys;
		return n;
	}

	as_area_t area_{};
	std::set<uintptr_t> ref_;
};

uintptr_t pg(size_t i)
{
	return BASE + i * P;
}

TEST_F(UsedSpace, PagesFiveSevenSixMergeIntoOneInterval)
{
	EXPECT_TRUE(insert(pg(5), 1));
	EXPECT_TRUE(insert(pg(7), 1));
	EXPECT_EQ(intervals(), 2u);
	EXPECT_TRUE(insert(pg(6), 1));
	EXPECT_EQ(intervals(), 1u);
	EXPECT_FALSE(insert(pg(6), 1));
}

struct Case {
	const char *what;
	std::vector<std::pair<size_t, size_t>> before; // (page, count) inserted first
	bool remove;
	size_t page, count;
	bool ok;
	size_t intervals;
};

class UsedSpaceCases : public UsedSpace, public testing::WithParamInterface<Case>
{
};

TEST_P(UsedSpaceCases, AgreeWithTheReference)
{
	const Case &c = GetParam();
	for (auto [p, n] : c.before)
		ASSERT_TRUE(insert(pg(p), n));
	bool ok = c.remove ? remove(pg(c.page), c.count) : insert(pg(c.page), c.count);
	EXPECT_EQ(ok, c.ok);
	EXPECT_EQ(intervals(), c.intervals);
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, UsedSpaceCases,
    testing::Values(Case{"into an empty tree", {}, false, 3, 2, true, 1},
        Case{"joining the left", {{1, 2}}, false, 3, 1, true, 1},
        Case{"joining the right", {{4, 2}}, false, 2, 2, true, 1},
        Case{"joining both", {{1, 2}, {5, 2}}, false, 3, 2, true, 1},
        Case{"overlapping the left", {{1, 3}}, false, 3, 2, false, 1},
        Case{"overlapping the right", {{5, 3}}, false, 3, 3, false, 1},
        Case{"covering one", {{5, 1}}, false, 4, 3, false, 1},
        Case{"at an interval's start", {{5, 3}}, false, 5, 1, false, 1},
        Case{"two from the middle of five", {{0, 5}}, true, 1, 2, true, 2},
        Case{"the whole interval", {{2, 3}}, true, 2, 3, true, 0},
        Case{"its head", {{2, 3}}, true, 2, 1, true, 1},
        Case{"its tail", {{2, 3}}, true, 4, 1, true, 1},
        Case{"more than it holds", {{2, 3}}, true, 2, 4, false, 1},
        Case{"across a gap", {{0, 2}, {3, 2}}, true, 1, 3, false, 2},
        Case{"from nothing", {{4, 2}}, true, 1, 1, false, 1},
        Case{"beyond the last", {{0, 2}}, true, 2, 1, false, 1},
        Case{"inside the second to last up to its end",
            {{0, 1}, {2, 1}, {4, 1}, {6, 3}, {10, 1}, {12, 1}, {14, 1}}, true, 7, 2, true, 7}),
    [](const testing::TestParamInfo<Case> &param_info) {
	    std::string s = param_info.param.what;
	    for (char &ch : s)
		    if (!isalnum(static_cast<unsigned char>(ch)))
			    ch = '_';
	    return s;
    });

TEST_F(UsedSpace, IntervalEndingAtTheTopOfTheAddressSpace)
{
	uintptr_t top = UINTPTR_MAX - 2 * P + 1;
	EXPECT_TRUE(insert(top, 2));
	EXPECT_FALSE(used_space_insert(&area_, top, 3)); // would wrap
	EXPECT_TRUE(insert(top - P, 1));
	EXPECT_EQ(intervals(), 1u);
	EXPECT_TRUE(remove(top + P, 1));
}

TEST_F(UsedSpace, RandomSequencesAgreeWithTheReference)
{
	std::mt19937 rng(12);
	for (int round = 0; round < 4; round++) {
		for (int step = 0; step < 3000; step++) {
			size_t page = rng() % 400;
			size_t count = 1 + rng() % (rng() % 4 == 0 ? 12 : 3);
			if (rng() % 3 == 0)
				remove(pg(page), count);
			else
				insert(pg(page), count);
			if (HasFatalFailure())
				return;
		}
		// Down to nothing, one page at a time from the top.
		while (!ref_.empty()) {
			uintptr_t last = *ref_.rbegin();
			ASSERT_TRUE(remove(last, 1));
		}
		EXPECT_EQ(intervals(), 0u);
	}
}

} // namespace
