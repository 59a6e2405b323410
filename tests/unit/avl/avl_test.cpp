// AVL tree: shape after known sequences, and every invariant after random insert/delete runs
// checked against std::multiset.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "kernel_names.h"
#include <adt/avl.h>

namespace
{

struct Tree {
	avltree_t t;
	std::vector<avltree_node_t> nodes;

	explicit Tree(size_t capacity) : nodes(capacity) { avltree_create(&t); }

	avltree_node_t *insert(size_t slot, uint64_t key)
	{
		avltree_node_t *n = &nodes.at(slot);
		avltree_node_initialize(n);
		n->key = key;
		avltree_insert(&t, n);
		return n;
	}
};

// Checks parent links, order, balance factors; returns the height of the subtree.
int check(const avltree_node_t *n, const avltree_node_t *par, uint64_t lo, uint64_t hi)
{
	if (n == nullptr)
		return 0;
	EXPECT_EQ(n->par, par);
	EXPECT_GE(n->key, lo);
	EXPECT_LE(n->key, hi);
	// Rotations may move an equal key to the left; in-order stays sorted either way.
	int hl = check(n->lft, n, lo, n->key);
	int hr = check(n->rgt, n, n->key, hi);
	EXPECT_EQ(n->balance, hr - hl) << "at key " << n->key;
	EXPECT_LE(std::abs(hr - hl), 1) << "at key " << n->key;
	return 1 + std::max(hl, hr);
}

int height(const avltree_t &t)
{
	return check(t.root, nullptr, 0, UINT64_MAX);
}

std::vector<uint64_t> keys_in_order(avltree_t &t)
{
	std::vector<uint64_t> out;
	avltree_walk(
	    &t,
	    [](avltree_node_t *n, void *arg) {
		    static_cast<std::vector<uint64_t> *>(arg)->push_back(n->key);
		    return true;
	    },
	    &out);
	return out;
}

TEST(Avl, AscendingOneToSevenIsPerfect)
{
	Tree tr(7);
	for (uint64_t k = 1; k <= 7; k++)
		tr.insert(k - 1, k);
	EXPECT_EQ(height(tr.t), 3);
	ASSERT_NE(tr.t.root, nullptr);
	EXPECT_EQ(tr.t.root->key, 4u);
	for (auto &n : tr.nodes)
		EXPECT_EQ(n.balance, 0);
}

TEST(Avl, EqualKeysGoRight)
{
	Tree tr(3);
	avltree_node_t *a = tr.insert(0, 5);
	avltree_node_t *b = tr.insert(1, 5);
	EXPECT_EQ(a->rgt, b);
	EXPECT_EQ(avltree_search(&tr.t, 5), a); // met first on the path
	height(tr.t);
}

TEST(Avl, DeletingRootPromotesPredecessor)
{
	Tree tr(3);
	avltree_node_t *two = tr.insert(0, 2);
	avltree_node_t *one = tr.insert(1, 1);
	tr.insert(2, 3);
	ASSERT_EQ(tr.t.root, two);
	avltree_delete(&tr.t, two);
	EXPECT_EQ(tr.t.root, one);
	height(tr.t);
}

TEST(Avl, DeleteMin)
{
	Tree tr(64);
	EXPECT_FALSE(avltree_delete_min(&tr.t));
	EXPECT_EQ(tr.t.root, nullptr);
	std::vector<uint64_t> keys(64);
	std::iota(keys.begin(), keys.end(), 100);
	std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
	for (size_t i = 0; i < keys.size(); i++)
		tr.insert(i, keys[i]);
	for (uint64_t expect = 100; expect < 164; expect++) {
		ASSERT_EQ(avltree_find_min(&tr.t)->key, expect);
		ASSERT_TRUE(avltree_delete_min(&tr.t));
		height(tr.t);
	}
	EXPECT_FALSE(avltree_delete_min(&tr.t));
}

TEST(Avl, WalkStopsAtFirstFalse)
{
	Tree tr(5);
	for (uint64_t k = 0; k < 5; k++)
		tr.insert(k, k);
	int calls = 0;
	avltree_walk(
	    &tr.t,
	    [](avltree_node_t *, void *arg) {
		    ++*static_cast<int *>(arg);
		    return false;
	    },
	    &calls);
	EXPECT_EQ(calls, 1);

	avltree_t empty;
	avltree_create(&empty);
	avltree_walk(
	    &empty,
	    [](avltree_node_t *, void *) -> bool {
		    ADD_FAILURE();
		    return true;
	    },
	    nullptr);
}

TEST(Avl, BaseIsAddedAtInsertion)
{
	Tree tr(1);
	tr.t.base = 1000;
	tr.insert(0, 7);
	EXPECT_EQ(avltree_search(&tr.t, 7), nullptr);
	EXPECT_EQ(avltree_search(&tr.t, 1007), &tr.nodes[0]);
}

// Random interleavings of inserts and deletes of arbitrary nodes (leaves, inner nodes, the
// root), with duplicates, against a multiset.
TEST(Avl, RandomAgainstMultiset)
{
	for (unsigned seed = 1; seed <= 20; seed++) {
		std::mt19937_64 rng(seed);
		const size_t N = 300;
		Tree tr(N);
		std::vector<bool> used(N);
		std::multiset<uint64_t> ref;
		for (int step = 0; step < 3000; step++) {
			size_t slot = rng() % N;
			if (!used[slot]) {
				uint64_t key = rng() % (seed % 2 ? 50 : 100000);
				tr.insert(slot, key);
				ref.insert(key);
				used[slot] = true;
			} else {
				ref.erase(ref.find(tr.nodes[slot].key));
				avltree_delete(&tr.t, &tr.nodes[slot]);
				used[slot] = false;
			}
			if (step % 97 == 0 || ref.size() < 4) {
				height(tr.t);
				ASSERT_EQ(keys_in_order(tr.t),
				    std::vector<uint64_t>(ref.begin(), ref.end()))
				    << "seed " << seed << " step " << step;
			}
		}
		height(tr.t);
		for (uint64_t k : ref)
			EXPECT_NE(avltree_search(&tr.t, k), nullptr);
	}
}

TEST(AvlDeathTest, NullArgumentsAssert)
{
	avltree_t t;
	avltree_create(&t);
	EXPECT_DEATH(avltree_insert(&t, nullptr), "newnode");
	EXPECT_DEATH(avltree_delete(nullptr, nullptr), "\nt\n");
}

} // namespace
