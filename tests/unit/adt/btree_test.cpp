// B+tree: exact shapes after splits, rotations and merges at every level, and long insert and
// remove sequences checked against std::map with every invariant after every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "host_heap.h"
#include "kernel_names.h"
#include <adt/btree.h>
#include <mm/slab.h>

namespace
{

// Values are made from keys so that a value under the wrong key shows.
void *value_of(uint64_t key)
{
	return reinterpret_cast<void *>(static_cast<uintptr_t>(key * 2 + 1));
}

long live_nodes()
{
	return host_cache("btree_node_slab")->live;
}

class BTreeEnvironment : public testing::Environment
{
public:
	void SetUp() override { btree_init(); }
};

const testing::Environment *const env = testing::AddGlobalTestEnvironment(new BTreeEnvironment);

// Walks the whole tree and checks what must hold between operations; returns the height.
class checker
{
public:
	checker(btree_t *t, const std::map<uint64_t, void *> &model) : t_(t), model_(model) {}

	void run()
	{
		ASSERT_NE(t_->root, nullptr);
		ASSERT_EQ(t_->root->parent, nullptr);
		leaves_.clear();
		keys_.clear();
		node(t_->root, 0, UINT64_MAX, true, false);
		if (testing::Test::HasFatalFailure())
			return;

		// The leaf list is the leaves in tree order, linked both ways.
		std::vector<btree_node_t *> listed;
		for (btree_node_t *leaf : btree_leaves(t_))
			listed.push_back(leaf);
		ASSERT_EQ(listed, leaves_);
		for (size_t i = 0; i < listed.size(); i++) {
			EXPECT_EQ(btree_leaf_node_left_neighbour(t_, listed[i]),
			    i == 0 ? nullptr : listed[i - 1]);
			EXPECT_EQ(btree_leaf_node_right_neighbour(t_, listed[i]),
			    i + 1 == listed.size() ? nullptr : listed[i + 1]);
		}

		// The leaves hold exactly the model, in order.
		std::vector<std::pair<uint64_t, void *>> expected(model_.begin(), model_.end());
		ASSERT_EQ(keys_, expected);
	}

	int height() const { return t_->root->depth; }

private:
	// Every key of the subtree lies in [lo, hi) (hi unbounded when !has_hi).
	void node(btree_node_t *n, uint64_t lo, uint64_t hi, bool root, bool has_hi)
	{
		ASSERT_LE(n->keys, BTREE_MAX_KEYS) << "node " << n;
		if (!root) {
			ASSERT_GE(n->keys, BTREE_MIN_KEYS) << "node " << n;
		}
		for (size_t i = 0; i < n->keys; i++) {
			ASSERT_GE(n->key[i], lo);
			if (has_hi) {
				ASSERT_LT(n->key[i], hi);
			}
			if (i > 0) {
				ASSERT_LT(n->key[i - 1], n->key[i]);
			}
		}

		if (LEAF_NODE(n)) {
			ASSERT_EQ(n->depth, 0);
			for (size_t i = 0; i < BTREE_MAX_KEYS + 2; i++)
				ASSERT_EQ(n->subtree[i], nullptr);
			for (size_t i = 0; i < n->keys; i++) {
				ASSERT_NE(n->value[i], nullptr);
				keys_.emplace_back(n->key[i], n->value[i]);
			}
			leaves_.push_back(n);
			return;
		}

		ASSERT_GE(n->keys, 1u) << "index node without a key";
		for (size_t i = 0; i <= n->keys; i++) {
			btree_node_t *s = n->subtree[i];
			ASSERT_NE(s, nullptr);
			ASSERT_EQ(s->parent, n);
			ASSERT_EQ(s->depth + 1, n->depth);
			uint64_t slo = i == 0 ? lo : n->key[i - 1];
			bool shas_hi = i < n->keys || has_hi;
			uint64_t shi = i < n->keys ? n->key[i] : hi;
			node(s, slo, shi, false, shas_hi);
			if (testing::Test::HasFatalFailure())
				return;
		}
		for (size_t i = n->keys + 1; i < BTREE_MAX_KEYS + 2; i++)
			ASSERT_EQ(n->subtree[i], nullptr);
	}

	btree_t *t_;
	const std::map<uint64_t, void *> &model_;
	std::vector<btree_node_t *> leaves_;
	std::vector<std::pair<uint64_t, void *>> keys_;
};

class BTree : public testing::Test
{
protected:
	void SetUp() override
	{
		nodes_before = live_nodes();
		btree_create(&t);
		EXPECT_EQ(live_nodes(), nodes_before + 1);
	}

	void TearDown() override
	{
		btree_destroy(&t);
		EXPECT_EQ(live_nodes(), nodes_before) << "btree_destroy left nodes behind";
	}

	void insert(uint64_t key, bool with_leaf = false)
	{
		btree_node_t *leaf = nullptr;
		if (with_leaf) {
			EXPECT_EQ(btree_search(&t, key, &leaf), nullptr);
		}
		btree_insert(&t, key, value_of(key), leaf);
		model[key] = value_of(key);
	}

	void remove(uint64_t key, bool with_leaf = false)
	{
		btree_node_t *leaf = nullptr;
		if (with_leaf) {
			EXPECT_EQ(btree_search(&t, key, &leaf), value_of(key));
		}
		btree_remove(&t, key, leaf);
		model.erase(key);
	}

	void check()
	{
		checker c(&t, model);
		c.run();
	}

	std::string shape()
	{
		host_printed();
		btree_print(&t);
		return host_printed();
	}

	btree_t t;
	std::map<uint64_t, void *> model;
	long nodes_before;
};

TEST_F(BTree, EmptyTreeIsOneEmptyLeaf)
{
	EXPECT_TRUE(LEAF_NODE(t.root));
	EXPECT_TRUE(ROOT_NODE(t.root));
	EXPECT_EQ(t.root->keys, 0u);
	EXPECT_EQ(t.root->depth, 0);
	EXPECT_EQ(list_count(&t.leaf_head), 1u);

	btree_node_t *leaf = nullptr;
	EXPECT_EQ(btree_search(&t, 7, &leaf), nullptr);
	EXPECT_EQ(leaf, t.root);
	EXPECT_EQ(btree_leaf_node_left_neighbour(&t, leaf), nullptr);
	EXPECT_EQ(btree_leaf_node_right_neighbour(&t, leaf), nullptr);
	EXPECT_EQ(shape(), "Printing B-tree:\n()\nPrinting list of leaves:\n()\n");
}

TEST(BTreeSetup, NodesComeFromTheirOwnCache)
{
	const host_cache_info *cache = host_cache("btree_node_slab");
	ASSERT_NE(cache, nullptr);
	EXPECT_EQ(cache->size, sizeof(btree_node_t));
	EXPECT_EQ(cache->flags, SLAB_CACHE_MAGDEFERRED);
}

// Scripts of operations and the exact tree each leaves, in btree_print's words.
struct step {
	enum kind { ins, rem } what;
	std::vector<uint64_t> keys;
};

std::vector<uint64_t> range(uint64_t from, uint64_t to, uint64_t by = 1)
{
	std::vector<uint64_t> out;
	for (uint64_t k = from; k <= to; k += by)
		out.push_back(k);
	return out;
}

struct shape_case {
	const char *name;
	std::vector<step> steps;
	const char *tree;   // the levels, root first
	const char *leaves; // the leaf list
};

void PrintTo(const shape_case &c, std::ostream *os)
{
	*os << c.name;
}

class BTreeShape : public BTree, public testing::WithParamInterface<shape_case>
{
};

TEST_P(BTreeShape, Exactly)
{
	for (const step &s : GetParam().steps) {
		for (uint64_t k : s.keys) {
			if (s.what == step::ins)
				insert(k);
			else
				remove(k);
			check();
			ASSERT_FALSE(HasFatalFailure())
			    << (s.what == step::ins ? "insert " : "remove ") << k;
		}
	}
	EXPECT_EQ(shape(), std::string("Printing B-tree:\n") + GetParam().tree +
	                       "\nPrinting list of leaves:\n" + GetParam().leaves + "\n");
}

// 1..21 ascending ends with the first split of an index node:
//   (13) / (5,9)(17,19) / (1,2,3,4)(5,6,7,8)(9,10,11,12)(13,14,15,16)(17,18)(19,20,21)
// and the same times ten leaves room between keys.
const std::vector<uint64_t> T21 = range(1, 21);
const std::vector<uint64_t> T21X10 = range(10, 210, 10);

INSTANTIATE_TEST_SUITE_P(Cases, BTreeShape,
    testing::Values(shape_case{"OneLeaf", {{step::ins, {3, 1, 2}}}, "(1,2,3)", "(1,2,3)"},
        shape_case{
            "RootLeafSplits", {{step::ins, {1, 2, 3, 4, 5}}}, "(3)\n(1,2)(3,4,5)", "(1,2)(3,4,5)"},
        shape_case{"FullLeafLendsToLeftSibling", {{step::ins, {1, 2, 3, 4, 5, 6, 7}}},
            "(4)\n(1,2,3)(4,5,6,7)", "(1,2,3)(4,5,6,7)"},
        shape_case{"FullLeafLendsToRightSibling", {{step::ins, {10, 20, 30, 40, 50, 5, 15, 12}}},
            "(20)\n(5,10,12,15)(20,30,40,50)", "(5,10,12,15)(20,30,40,50)"},
        shape_case{"LeafSplitsUnderParent", {{step::ins, {10, 20, 30, 40, 50, 5, 15, 12, 25}}},
            "(20,30)\n(5,10,12,15)(20,25)(30,40,50)", "(5,10,12,15)(20,25)(30,40,50)"},
        shape_case{"IndexRootSplits", {{step::ins, T21}},
            "(13)\n(5,9)(17,19)\n(1,2,3,4)(5,6,7,8)(9,10,11,12)(13,14,15,16)(17,18)(19,20,21)",
            "(1,2,3,4)(5,6,7,8)(9,10,11,12)(13,14,15,16)(17,18)(19,20,21)"},
        shape_case{"FullIndexLendsToRightSibling",
            {{step::ins, T21X10}, {step::ins, {45, 15, 17, 12, 11, 13, 14, 16, 18}}},
            "(90)\n(14,16,20,50)(130,170,190)\n(10,11,12,13)(14,15)(16,17,18)(20,30,40,45)(50,60,"
            "70,80)(90,100,110,120)(130,140,150,160)(170,180)(190,200,210)",
            "(10,11,12,13)(14,15)(16,17,18)(20,30,40,45)(50,60,70,80)(90,100,110,120)(130,140,150,"
            "160)(170,180)(190,200,210)"},
        shape_case{"FullIndexLendsToLeftSibling",
            {{step::ins, T21X10}, {step::ins, range(215, 270, 5)}},
            "(170)\n(50,90,130)(210,230,250,260)\n(10,20,30,40)(50,60,70,80)(90,100,110,120)(130,"
            "140,150,160)(170,180,190,200)(210,215,220,225)(230,235,240,245)(250,255)(260,265,270)",
            "(10,20,30,40)(50,60,70,80)(90,100,110,120)(130,140,150,160)(170,180,190,200)(210,215,"
            "220,225)(230,235,240,245)(250,255)(260,265,270)"},
        shape_case{"RemovePlainKeepsSeparator", {{step::ins, {1, 2, 3, 4, 5}}, {step::rem, {4}}},
            "(3)\n(1,2)(3,5)", "(1,2)(3,5)"},
        shape_case{"RemoveFirstKeyRenewsParentSeparator",
            {{step::ins, {1, 2, 3, 4, 5, 6, 7}}, {step::rem, {4}}}, "(5)\n(1,2,3)(5,6,7)",
            "(1,2,3)(5,6,7)"},
        shape_case{"ThinLeafBorrowsFromRight", {{step::ins, {1, 2, 3, 4, 5}}, {step::rem, {1}}},
            "(4)\n(2,3)(4,5)", "(2,3)(4,5)"},
        shape_case{"ThinLeafBorrowsFromLeft", {{step::ins, T21}, {step::rem, {18}}},
            "(13)\n(5,9)(16,19)\n(1,2,3,4)(5,6,7,8)(9,10,11,12)(13,14,15)(16,17)(19,20,21)",
            "(1,2,3,4)(5,6,7,8)(9,10,11,12)(13,14,15)(16,17)(19,20,21)"},
        shape_case{"LeafMergeCollapsesRoot", {{step::ins, {1, 2, 3, 4, 5}}, {step::rem, {4, 5}}},
            "(1,2,3)", "(1,2,3)"},
        shape_case{"RemoveAll", {{step::ins, T21}, {step::rem, T21}}, "()", "()"},
        shape_case{"IndexMergeCollapsesRoot", {{step::ins, T21}, {step::rem, {20, 21}}},
            "(5,9,13,17)\n(1,2,3,4)(5,6,7,8)(9,10,11,12)(13,14,15,16)(17,18,19)",
            "(1,2,3,4)(5,6,7,8)(9,10,11,12)(13,14,15,16)(17,18,19)"},
        shape_case{"ThinIndexBorrowsFromLeft",
            {{step::ins, T21X10}, {step::ins, {45}}, {step::rem, {200, 210}}},
            "(90)\n(30,50)(130,170)\n(10,20)(30,40,45)(50,60,70,80)(90,100,110,120)(130,140,150,"
            "160)(170,180,190)",
            "(10,20)(30,40,45)(50,60,70,80)(90,100,110,120)(130,140,150,160)(170,180,190)"},
        shape_case{"ThinIndexBorrowsFromRight",
            {{step::ins, T21X10}, {step::ins, {215, 220, 225, 230}},
                {step::rem, {100, 110, 60, 70, 120}}},
            "(170)\n(50,130)(210,220)\n(10,20,30,40)(50,80,90)(130,140,150,160)(170,180,190,200)("
            "210,215)(220,225,230)",
            "(10,20,30,40)(50,80,90)(130,140,150,160)(170,180,190,200)(210,215)(220,225,230)"}),
    [](const testing::TestParamInfo<shape_case> &p) { return std::string(p.param.name); });

TEST_F(BTree, SearchReportsTheLeafOfAnAbsentKey)
{
	for (uint64_t k : T21X10)
		insert(k);

	for (uint64_t k = 0; k <= 220; k++) {
		btree_node_t *leaf = nullptr;
		void *v = btree_search(&t, k, &leaf);
		ASSERT_NE(leaf, nullptr);
		ASSERT_TRUE(LEAF_NODE(leaf));
		auto it = model.find(k);
		EXPECT_EQ(v, it == model.end() ? nullptr : it->second) << k;

		// The reported leaf is where k belongs: after every key of the leaf to its left and
		// before every key of the leaf to its right.
		btree_node_t *left = btree_leaf_node_left_neighbour(&t, leaf);
		btree_node_t *right = btree_leaf_node_right_neighbour(&t, leaf);
		if (left) {
			EXPECT_LT(left->key[left->keys - 1], k);
		}
		if (right) {
			EXPECT_GT(right->key[0], k);
		}
	}
}

TEST_F(BTree, InsertingWithTheSearchedLeafGivesTheSameTree)
{
	btree_t other;
	btree_create(&other);
	std::mt19937_64 rng(7);
	std::vector<uint64_t> keys = range(0, 400);
	std::shuffle(keys.begin(), keys.end(), rng);

	for (uint64_t k : keys) {
		insert(k, true);
		btree_insert(&other, k, value_of(k), nullptr);
	}
	std::string with_leaf = shape();
	btree_print(&other);
	EXPECT_EQ(host_printed(), with_leaf);
	check();

	for (size_t i = 0; i < keys.size(); i += 2) {
		remove(keys[i], true);
		btree_remove(&other, keys[i], nullptr);
	}
	with_leaf = shape();
	btree_print(&other);
	EXPECT_EQ(host_printed(), with_leaf);
	check();
	btree_destroy(&other);
}

TEST_F(BTree, StaleSeparatorStillRoutesSearchAndInsert)
{
	// Removing 13 from its leaf renews only the direct parent, so the root keeps 13.
	for (uint64_t k : T21)
		insert(k);
	remove(13);
	EXPECT_EQ(t.root->key[0], 13u);
	check();

	btree_node_t *leaf = nullptr;
	EXPECT_EQ(btree_search(&t, 13, &leaf), nullptr);
	EXPECT_EQ(leaf->key[0], 14u);
	insert(13, true);
	check();
	EXPECT_EQ(btree_search(&t, 13, &leaf), value_of(13));
}

TEST_F(BTree, NeighboursWalkTheLeavesInKeyOrder)
{
	for (uint64_t k = 0; k < 1000; k++)
		insert(k * 3);
	check();

	// From the leaf of any key, stepping right yields every following key in order; stepping
	// left every preceding one.
	for (uint64_t probe : {0ul, 1ul, 500ul, 1501ul, 2997ul, 5000ul}) {
		btree_node_t *leaf = nullptr;
		(void)btree_search(&t, probe, &leaf);

		std::vector<uint64_t> after;
		for (btree_node_t *l = leaf; l; l = btree_leaf_node_right_neighbour(&t, l)) {
			for (size_t i = 0; i < l->keys; i++) {
				if (l->key[i] >= probe)
					after.push_back(l->key[i]);
			}
		}
		std::vector<uint64_t> before;
		for (btree_node_t *l = leaf; l; l = btree_leaf_node_left_neighbour(&t, l)) {
			for (size_t i = l->keys; i-- > 0;) {
				if (l->key[i] < probe)
					before.push_back(l->key[i]);
			}
		}

		std::vector<uint64_t> want_after, want_before;
		for (auto it = model.lower_bound(probe); it != model.end(); ++it)
			want_after.push_back(it->first);
		for (auto it = std::make_reverse_iterator(model.lower_bound(probe));
		     it != model.rend(); ++it)
			want_before.push_back(it->first);
		EXPECT_EQ(after, want_after) << "probe " << probe;
		EXPECT_EQ(before, want_before) << "probe " << probe;
	}
}

TEST_F(BTree, KeysCompareUnsigned)
{
	const uint64_t keys[] = {0, 1, UINT64_MAX, UINT64_MAX - 1, 1ul << 63, (1ul << 63) - 1,
	    (1ul << 63) + 1, 0x8000'0000ul, 0xffff'ffffull, 42};
	for (uint64_t k : keys)
		insert(k);
	check();
	for (uint64_t k : keys)
		EXPECT_EQ(btree_search(&t, k, nullptr), value_of(k));
	for (uint64_t k : keys) {
		remove(k, true);
		check();
		ASSERT_FALSE(HasFatalFailure());
	}
}

// Long sequences against the model, with every invariant checked after every operation.
struct sequence_case {
	const char *name;
	std::vector<uint64_t> (*inserts)(std::mt19937_64 &);
	std::vector<uint64_t> (*removes)(std::vector<uint64_t>, std::mt19937_64 &);
	int min_height; // the tree must have grown at least this high
};

void PrintTo(const sequence_case &c, std::ostream *os)
{
	*os << c.name;
}

std::vector<uint64_t> ascending(std::mt19937_64 &)
{
	return range(0, 700);
}

std::vector<uint64_t> descending(std::mt19937_64 &)
{
	std::vector<uint64_t> k = range(0, 700);
	std::reverse(k.begin(), k.end());
	return k;
}

std::vector<uint64_t> shuffled(std::mt19937_64 &rng)
{
	std::vector<uint64_t> k = range(0, 1500);
	std::shuffle(k.begin(), k.end(), rng);
	return k;
}

// Alternately from both ends towards the middle.
std::vector<uint64_t> zigzag(std::mt19937_64 &)
{
	std::vector<uint64_t> k;
	for (uint64_t lo = 0, hi = 800; lo <= hi; lo++, hi--) {
		k.push_back(lo);
		if (hi != lo)
			k.push_back(hi);
	}
	return k;
}

// Ascending runs in random places: each run fills one region of the tree.
std::vector<uint64_t> clustered(std::mt19937_64 &rng)
{
	std::vector<uint64_t> k;
	std::vector<uint64_t> bases = range(0, 39);
	std::shuffle(bases.begin(), bases.end(), rng);
	for (uint64_t b : bases) {
		for (uint64_t i = 0; i < 25; i++)
			k.push_back(b * 1000 + i);
	}
	return k;
}

// Random keys over the whole 64-bit range.
std::vector<uint64_t> wide(std::mt19937_64 &rng)
{
	std::map<uint64_t, bool> seen;
	std::vector<uint64_t> k;
	while (k.size() < 1000) {
		uint64_t x = rng();
		if (!seen[x]) {
			seen[x] = true;
			k.push_back(x);
		}
	}
	return k;
}

std::vector<uint64_t> same_order(std::vector<uint64_t> k, std::mt19937_64 &)
{
	return k;
}

std::vector<uint64_t> reverse_order(std::vector<uint64_t> k, std::mt19937_64 &)
{
	std::reverse(k.begin(), k.end());
	return k;
}

std::vector<uint64_t> random_order(std::vector<uint64_t> k, std::mt19937_64 &rng)
{
	std::shuffle(k.begin(), k.end(), rng);
	return k;
}

std::vector<uint64_t> sorted_order(std::vector<uint64_t> k, std::mt19937_64 &)
{
	std::sort(k.begin(), k.end());
	return k;
}

// From the middle outwards: merges run up through the inner separators first.
std::vector<uint64_t> middle_out(std::vector<uint64_t> k, std::mt19937_64 &)
{
	std::sort(k.begin(), k.end());
	std::vector<uint64_t> out;
	size_t mid = k.size() / 2;
	for (size_t d = 0; out.size() < k.size(); d++) {
		if (mid + d < k.size())
			out.push_back(k[mid + d]);
		if (d > 0 && d <= mid)
			out.push_back(k[mid - d]);
	}
	return out;
}

class BTreeSequence : public BTree, public testing::WithParamInterface<sequence_case>
{
};

TEST_P(BTreeSequence, MatchesTheModelThroughout)
{
	std::mt19937_64 rng(1234);
	std::vector<uint64_t> ins = GetParam().inserts(rng);
	int height = 0;

	for (size_t i = 0; i < ins.size(); i++) {
		insert(ins[i], i % 2 == 0);
		check();
		ASSERT_FALSE(HasFatalFailure()) << "after inserting " << ins[i];
		height = std::max(height, t.root->depth);
	}
	EXPECT_GE(height, GetParam().min_height);
	for (uint64_t k : ins)
		ASSERT_EQ(btree_search(&t, k, nullptr), value_of(k));

	std::vector<uint64_t> rem = GetParam().removes(ins, rng);
	for (size_t i = 0; i < rem.size(); i++) {
		remove(rem[i], i % 3 == 0);
		check();
		ASSERT_FALSE(HasFatalFailure()) << "after removing " << rem[i];
		EXPECT_EQ(btree_search(&t, rem[i], nullptr), nullptr);
	}

	// Every node but the empty root went back as the tree shrank.
	EXPECT_EQ(t.root->keys, 0u);
	EXPECT_TRUE(LEAF_NODE(t.root));
	EXPECT_EQ(live_nodes(), nodes_before + 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, BTreeSequence,
    testing::Values(sequence_case{"AscendingThenSame", ascending, same_order, 4},
        sequence_case{"AscendingThenReverse", ascending, reverse_order, 4},
        sequence_case{"DescendingThenSame", descending, same_order, 4},
        sequence_case{"DescendingThenRandom", descending, random_order, 4},
        sequence_case{"RandomThenRandom", shuffled, random_order, 4},
        sequence_case{"RandomThenSorted", shuffled, sorted_order, 4},
        sequence_case{"RandomThenMiddleOut", shuffled, middle_out, 4},
        sequence_case{"ZigzagThenMiddleOut", zigzag, middle_out, 4},
        sequence_case{"ZigzagThenSorted", zigzag, sorted_order, 4},
        sequence_case{"ClusteredThenRandom", clustered, random_order, 4},
        sequence_case{"ClusteredThenReverse", clustered, reverse_order, 4},
        sequence_case{"WideThenRandom", wide, random_order, 4}),
    [](const testing::TestParamInfo<sequence_case> &p) { return std::string(p.param.name); });

TEST_F(BTree, InterleavedInsertAndRemove)
{
	std::mt19937_64 rng(99);
	for (int round = 0; round < 6000; round++) {
		uint64_t k = rng() % 600;
		if (model.count(k))
			remove(k, rng() % 2);
		else
			insert(k, rng() % 2);
		if (round % 7 == 0) {
			check();
			ASSERT_FALSE(HasFatalFailure()) << "round " << round;
		}
	}
	check();
}

using BTreeDeathTest = BTree;

TEST_F(BTreeDeathTest, BrokenRequestsPanic)
{
	for (uint64_t k : T21)
		insert(k);
	btree_node_t *leaf = nullptr;
	(void)btree_search(&t, 30, &leaf);

	EXPECT_DEATH(btree_insert(&t, 5, value_of(5), nullptr),
	    "B-tree 0x[0-9a-f]+ already contains key 5\\.");
	EXPECT_DEATH(btree_insert(&t, 21, value_of(21), leaf),
	    "B-tree 0x[0-9a-f]+ already contains key 21\\.");
	EXPECT_DEATH(btree_insert(&t, 30, nullptr, nullptr), "\nvalue\n");
	EXPECT_DEATH(
	    btree_remove(&t, 30, nullptr), "B-tree 0x[0-9a-f]+ does not contain key 30\\.");
	EXPECT_DEATH(btree_remove(&t, 31, leaf), "B-tree 0x[0-9a-f]+ does not contain key 31\\.");
	EXPECT_DEATH((void)btree_leaf_node_left_neighbour(&t, t.root), "LEAF_NODE\\(node\\)");
	EXPECT_DEATH((void)btree_leaf_node_right_neighbour(&t, nullptr), "\nnode\n");

	// A node that lost its place in the parent is found out, not trusted.
	btree_node_t *victim = t.root->subtree[1]->subtree[1];
	EXPECT_DEATH(
	    {
		    victim->parent->subtree[1] = victim->parent->subtree[0];
		    btree_remove(&t, 18, victim);
	    },
	    "Node 0x[0-9a-f]+ does not contain subtree 0x[0-9a-f]+\\.");
}

} // namespace
