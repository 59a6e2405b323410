// Buddy allocator: splitting, merging, exhaustion and element allocation over a test client.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "kernel_names.h"
#include <mm/buddy.h>

namespace
{

// A client over an array of elements, paired by index as the zone allocator pairs frames.
struct element_t {
	uint8_t order;
	bool busy;
	link_t link;
};

struct client_t {
	std::vector<element_t> elems;
	std::vector<uint8_t> conf;
	buddy_system_t *b;
	bool find_buddy_always = false; // report a buddy even where there is none

	size_t index(link_t *l)
	{
		return static_cast<size_t>(list_get_instance(l, element_t, link) - elems.data());
	}
};

client_t *client(buddy_system_t *b)
{
	return static_cast<client_t *>(b->data);
}

element_t *elem(link_t *l)
{
	return list_get_instance(l, element_t, link);
}

link_t *t_find_buddy(buddy_system_t *b, link_t *block)
{
	client_t *c = client(b);
	size_t i = c->index(block);
	uint8_t k = elem(block)->order;
	size_t bi = i ^ (size_t{1} << k);
	if (bi >= c->elems.size())
		return nullptr;
	element_t &e = c->elems[bi];
	if (c->find_buddy_always || (!e.busy && e.order == k))
		return &e.link;
	return nullptr;
}

link_t *t_bisect(buddy_system_t *b, link_t *block)
{
	client_t *c = client(b);
	size_t i = c->index(block);
	return &c->elems[i + (size_t{1} << (elem(block)->order - 1))].link;
}

link_t *t_coalesce(buddy_system_t *b, link_t *b1, link_t *b2)
{
	client_t *c = client(b);
	return c->index(b1) < c->index(b2) ? b1 : b2;
}

void t_set_order(buddy_system_t *, link_t *block, uint8_t order)
{
	elem(block)->order = order;
}

uint8_t t_get_order(buddy_system_t *, link_t *block)
{
	return elem(block)->order;
}

void t_mark_busy(buddy_system_t *, link_t *block)
{
	elem(block)->busy = true;
}

void t_mark_available(buddy_system_t *, link_t *block)
{
	elem(block)->busy = false;
}

link_t *t_find_block(buddy_system_t *b, link_t *element, uint8_t order)
{
	client_t *c = client(b);
	for (size_t i = c->index(element) + 1; i-- > 0;) {
		if (c->elems[i].order != order)
			return &c->elems[i].link;
	}
	return nullptr;
}

const buddy_system_operations_t ops = {
    t_find_buddy,
    t_bisect,
    t_coalesce,
    t_set_order,
    t_get_order,
    t_mark_busy,
    t_mark_available,
    t_find_block,
};

// A fresh client of count elements, all busy at order 0 and not yet given to the engine.
class Buddy : public ::testing::Test
{
protected:
	client_t c;

	void make(size_t count, uint8_t max_order)
	{
		c.elems.assign(count, element_t{0, true, {nullptr, nullptr}});
		c.conf.assign(buddy_conf_size(max_order), 0);
		c.b = reinterpret_cast<buddy_system_t *>(c.conf.data());
		buddy_system_create(c.b, max_order, &ops, &c);
	}

	// Gives every element to the engine in ascending order, as the zone allocator does.
	void populate()
	{
		for (auto &e : c.elems) {
			e.busy = false;
			buddy_system_free(c.b, &e.link);
		}
	}

	link_t *link(size_t i) { return &c.elems[i].link; }

	// Free lists as (order -> head indices in list order).
	std::map<unsigned, std::vector<size_t>> free_lists()
	{
		std::map<unsigned, std::vector<size_t>> res;
		for (unsigned k = 0; k <= c.b->max_order; k++) {
			link_t *head = &c.b->order[k];
			for (link_t *l = head->next; l != head; l = l->next)
				res[k].push_back(c.index(l));
		}
		return res;
	}

	size_t free_elements()
	{
		size_t n = 0;
		for (auto &[k, heads] : free_lists())
			n += heads.size() << k;
		return n;
	}

	// Structural check: every free head is available, aligned and has its order; the inner
	// elements of free blocks carry the inner mark; free blocks never overlap.
	void check_free_lists()
	{
		std::vector<bool> covered(c.elems.size());
		for (auto &[k, heads] : free_lists()) {
			for (size_t h : heads) {
				EXPECT_FALSE(c.elems[h].busy) << h;
				EXPECT_EQ(c.elems[h].order, k) << h;
				for (size_t j = h; j < h + (size_t{1} << k); j++) {
					ASSERT_LT(j, c.elems.size());
					EXPECT_FALSE(covered[j]) << j;
					covered[j] = true;
					if (j != h) {
						EXPECT_EQ(
						    c.elems[j].order, BUDDY_SYSTEM_INNER_BLOCK)
						    << j;
					}
				}
			}
		}
	}
};

TEST_F(Buddy, PopulatingBuildsLargestAlignedBlocks)
{
	make(16, 4);
	populate();
	check_free_lists();
	EXPECT_EQ(free_lists(), (std::map<unsigned, std::vector<size_t>>{{4, {0}}}));

	make(13, 3); // 8 + 4 + 1
	populate();
	check_free_lists();
	EXPECT_EQ(
	    free_lists(), (std::map<unsigned, std::vector<size_t>>{{0, {12}}, {2, {8}}, {3, {0}}}));
}

TEST_F(Buddy, MaxOrderZeroHoldsSingleElements)
{
	make(4, 0);
	EXPECT_FALSE(buddy_system_can_alloc(c.b, 0));
	EXPECT_EQ(buddy_system_alloc(c.b, 0), nullptr);
	populate();
	EXPECT_EQ(free_lists()[0], (std::vector<size_t>{0, 1, 2, 3}));
	EXPECT_EQ(buddy_system_alloc(c.b, 0), link(0));
}

TEST_F(Buddy, OrderAboveMaximum)
{
	make(8, 3);
	populate();
	EXPECT_TRUE(buddy_system_can_alloc(c.b, 3));
	EXPECT_FALSE(buddy_system_can_alloc(c.b, 4));
	EXPECT_FALSE(buddy_system_can_alloc(c.b, 255));
	EXPECT_DEATH(buddy_system_alloc(c.b, 4), "i <= b->max_order");
}

// A table of split cases: one free block of order `have` at index 0, allocate order `want`.
TEST_F(Buddy, SplitLeavesOneBlockOfEachOrderBetween)
{
	struct row {
		uint8_t have, want;
	};
	for (row r : {row{2, 0}, row{3, 1}, row{4, 0}, row{4, 4}, row{5, 3}}) {
		SCOPED_TRACE(
		    ::testing::Message() << "have " << int(r.have) << " want " << int(r.want));
		make(size_t{1} << r.have, r.have);
		populate();
		link_t *got = buddy_system_alloc(c.b, r.want);
		ASSERT_EQ(got, link(0)); // the lowest 2^want elements
		EXPECT_TRUE(c.elems[0].busy);
		EXPECT_EQ(c.elems[0].order, r.want);
		EXPECT_EQ(got->prev, nullptr);
		EXPECT_EQ(got->next, nullptr);
		std::map<unsigned, std::vector<size_t>> expect;
		for (unsigned k = r.want; k < r.have; k++)
			expect[k] = {size_t{1} << k};
		EXPECT_EQ(free_lists(), expect);
		check_free_lists();
	}
}

TEST_F(Buddy, FreeingHalvesInEitherOrderMerges)
{
	for (bool lower_first : {true, false}) {
		SCOPED_TRACE(lower_first);
		make(8, 3);
		populate();
		link_t *l3 = buddy_system_alloc(c.b, 3);
		ASSERT_EQ(l3, link(0));
		// Hand-make two busy order-2 halves of the allocated block.
		c.elems[0].order = 2;
		c.elems[4].order = 2;
		c.elems[4].busy = true;
		link_t *first = lower_first ? link(0) : link(4);
		link_t *second = lower_first ? link(4) : link(0);
		c.elems[c.index(first)].busy = false;
		buddy_system_free(c.b, first);
		EXPECT_EQ(free_lists()[2], std::vector<size_t>{c.index(first)});
		c.elems[c.index(second)].busy = false;
		buddy_system_free(c.b, second);
		EXPECT_EQ(free_lists(), (std::map<unsigned, std::vector<size_t>>{{3, {0}}}));
		EXPECT_EQ(c.elems[4].order, BUDDY_SYSTEM_INNER_BLOCK);
		check_free_lists();
	}
}

TEST_F(Buddy, MaxOrderBlockNeverMergesFurther)
{
	make(16, 2);
	c.find_buddy_always = true; // find_buddy is not even asked at max_order
	for (size_t i = 0; i < 16; i += 4) {
		c.elems[i].order = 2;
		c.elems[i].busy = false;
		buddy_system_free(c.b, link(i));
	}
	EXPECT_EQ(free_lists(), (std::map<unsigned, std::vector<size_t>>{{2, {0, 4, 8, 12}}}));
}

TEST_F(Buddy, FreeListsAreFirstInFirstOut)
{
	make(8, 3);
	populate();
	std::vector<link_t *> got;
	for (int i = 0; i < 8; i++)
		got.push_back(buddy_system_alloc(c.b, 0));
	EXPECT_EQ(buddy_system_alloc(c.b, 0), nullptr);
	// Free 5 and 2: neither has a free buddy; 5 was freed first and is handed out first.
	for (size_t i : {5, 2}) {
		c.elems[i].busy = false;
		buddy_system_free(c.b, link(i));
	}
	EXPECT_EQ(buddy_system_alloc(c.b, 0), link(5));
	EXPECT_EQ(buddy_system_alloc(c.b, 0), link(2));
}

TEST_F(Buddy, ExhaustionAndFreeInAnyOrderRestoresOneBlock)
{
	std::mt19937 rng(7);
	for (int round = 0; round < 20; round++) {
		make(64, 6);
		populate();
		std::vector<link_t *> got;
		while (link_t *l = buddy_system_alloc(c.b, 0))
			got.push_back(l);
		ASSERT_EQ(got.size(), 64u);
		EXPECT_FALSE(buddy_system_can_alloc(c.b, 0));
		std::shuffle(got.begin(), got.end(), rng);
		for (link_t *l : got) {
			elem(l)->busy = false;
			buddy_system_free(c.b, l);
			check_free_lists();
		}
		EXPECT_EQ(free_lists(), (std::map<unsigned, std::vector<size_t>>{{6, {0}}}));
	}
}

// Random orders allocated and freed against a model of which elements are handed out.
TEST_F(Buddy, RandomPatternKeepsBlocksDisjoint)
{
	std::mt19937 rng(11);
	make(200, 7); // not a power of two: blocks stop merging at the array's end
	populate();
	const size_t total = free_elements();
	ASSERT_EQ(total, 200u);
	std::vector<std::pair<link_t *, uint8_t>> live;
	std::vector<bool> out(200);
	for (int step = 0; step < 4000; step++) {
		if (live.empty() || rng() % 3 != 0) {
			uint8_t k = static_cast<uint8_t>(rng() % 5);
			bool can = buddy_system_can_alloc(c.b, k);
			link_t *l = buddy_system_alloc(c.b, k);
			EXPECT_EQ(can, l != nullptr);
			if (!l)
				continue;
			size_t h = c.index(l);
			ASSERT_EQ(h % (size_t{1} << k), 0u);
			for (size_t j = h; j < h + (size_t{1} << k); j++) {
				ASSERT_LT(j, out.size());
				ASSERT_FALSE(out[j]);
				out[j] = true;
			}
			live.emplace_back(l, k);
		} else {
			size_t pick = rng() % live.size();
			auto [l, k] = live[pick];
			live.erase(live.begin() + static_cast<long>(pick));
			size_t h = c.index(l);
			for (size_t j = h; j < h + (size_t{1} << k); j++)
				out[j] = false;
			elem(l)->busy = false;
			buddy_system_free(c.b, l);
		}
		size_t held = 0;
		for (auto &[l, k] : live)
			held += size_t{1} << k;
		ASSERT_EQ(free_elements() + held, total);
	}
	for (auto &[l, k] : live) {
		elem(l)->busy = false;
		buddy_system_free(c.b, l);
	}
	check_free_lists();
	EXPECT_EQ(free_lists(),
	    (std::map<unsigned, std::vector<size_t>>{{3, {192}}, {6, {128}}, {7, {0}}}));
}

TEST_F(Buddy, AllocBlockInTheMiddleLeavesEveryLowerOrder)
{
	for (size_t target : {0, 5, 7, 10, 15}) {
		SCOPED_TRACE(target);
		make(16, 4);
		populate();
		link_t *l = buddy_system_alloc_block(c.b, link(target));
		EXPECT_EQ(l, link(target));
		EXPECT_TRUE(c.elems[target].busy);
		EXPECT_EQ(c.elems[target].order, 0);
		auto lists = free_lists();
		for (unsigned k = 0; k < 4; k++)
			ASSERT_EQ(lists[k].size(), 1u) << k;
		EXPECT_TRUE(lists[4].empty());
		EXPECT_EQ(free_elements(), 15u);
		check_free_lists();
		// Giving it back rebuilds the whole block.
		c.elems[target].busy = false;
		buddy_system_free(c.b, l);
		EXPECT_EQ(free_lists(), (std::map<unsigned, std::vector<size_t>>{{4, {0}}}));
	}
}

TEST_F(Buddy, AllocBlockOfAFreeSingleElement)
{
	make(5, 2);
	populate(); // blocks {0..3} and {4}
	EXPECT_EQ(buddy_system_alloc_block(c.b, link(4)), link(4));
	EXPECT_EQ(free_lists(), (std::map<unsigned, std::vector<size_t>>{{2, {0}}}));
}

TEST_F(Buddy, CreationChecksTheTable)
{
	client_t bad;
	bad.conf.assign(buddy_conf_size(254), 0);
	auto *b = reinterpret_cast<buddy_system_t *>(bad.conf.data());
	EXPECT_DEATH(
	    buddy_system_create(b, 255, &ops, &bad), "max_order < BUDDY_SYSTEM_INNER_BLOCK");
	buddy_system_operations_t no_coalesce = ops;
	no_coalesce.coalesce = nullptr;
	EXPECT_DEATH(buddy_system_create(b, 3, &no_coalesce, &bad), "op->coalesce");
	// mark_available and find_block are optional.
	buddy_system_operations_t minimal = ops;
	minimal.mark_available = nullptr;
	minimal.find_block = nullptr;
	buddy_system_create(b, 254, &minimal, &bad);
	EXPECT_EQ(b->max_order, 254);
	EXPECT_EQ(reinterpret_cast<uint8_t *>(b->order), bad.conf.data() + sizeof(buddy_system_t));
	EXPECT_EQ(buddy_conf_size(254), sizeof(buddy_system_t) + 255 * sizeof(link_t));
}

} // namespace
