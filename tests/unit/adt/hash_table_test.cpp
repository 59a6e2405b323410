// Hash tables: chains, full and partial keys, collisions and the removal callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "host_heap.h"
#include "kernel_names.h"
#include <adt/hash_table.h>

namespace
{

constexpr size_t CHAINS = 4;

// Items keyed by two words (like an IRQ table's device and interrupt number).
struct item_t {
	sysarg_t key[2];
	link_t link;
	int removed; // times the callback saw it
};

int compares;
std::vector<item_t *> callback_order;

size_t hash2(sysarg_t key[])
{
	return key[0] % CHAINS;
}

bool compare2(sysarg_t key[], size_t keys, link_t *item)
{
	compares++;
	item_t *it = list_get_instance(item, item_t, link);
	for (size_t i = 0; i < keys; i++) {
		if (it->key[i] != key[i])
			return false;
	}
	return true;
}

void removed2(link_t *item)
{
	item_t *it = list_get_instance(item, item_t, link);
	// The table has unlinked the item before it tells.
	EXPECT_EQ(item->prev, nullptr);
	EXPECT_EQ(item->next, nullptr);
	it->removed++;
	callback_order.push_back(it);
}

hash_table_operations_t ops = {hash2, compare2, removed2};
hash_table_operations_t ops_no_callback = {hash2, compare2, nullptr};

class HashTable : public testing::Test
{
protected:
	void SetUp() override
	{
		compares = 0;
		callback_order.clear();
		heap_before = host_heap_live();
		hash_table_create(&h, CHAINS, 2, &ops);
	}

	void TearDown() override
	{
		hash_table_destroy(&h);
		EXPECT_EQ(host_heap_live(), heap_before);
	}

	item_t *add(sysarg_t k0, sysarg_t k1)
	{
		items.push_back(std::make_unique<item_t>());
		item_t *it = items.back().get();
		it->key[0] = k0;
		it->key[1] = k1;
		it->removed = 0;
		link_initialize(&it->link);
		hash_table_insert(&h, it->key, &it->link);
		return it;
	}

	item_t *find(sysarg_t k0, sysarg_t k1)
	{
		sysarg_t key[2] = {k0, k1};
		link_t *l = hash_table_find(&h, key);
		return l ? list_get_instance(l, item_t, link) : nullptr;
	}

	size_t total()
	{
		size_t n = 0;
		for (size_t i = 0; i < h.entries; i++)
			n += list_count(&h.entry[i]);
		return n;
	}

	hash_table_t h;
	long heap_before;
	std::vector<std::unique_ptr<item_t>> items;
};

TEST_F(HashTable, CreateMakesEmptyChains)
{
	EXPECT_EQ(h.entries, CHAINS);
	EXPECT_EQ(h.max_keys, 2u);
	EXPECT_EQ(h.op, &ops);
	EXPECT_EQ(host_heap_live(), heap_before + 1);
	for (size_t i = 0; i < CHAINS; i++)
		EXPECT_TRUE(list_empty(&h.entry[i]));
}

TEST_F(HashTable, FindOnEmptyChainDoesNotCompare)
{
	add(1, 1);
	EXPECT_EQ(find(2, 1), nullptr);
	EXPECT_EQ(compares, 0);
}

TEST_F(HashTable, InsertAppendsToTheChainOfTheHash)
{
	item_t *a = add(1, 10);
	item_t *b = add(5, 10); // same chain as a
	item_t *c = add(2, 10);
	EXPECT_EQ(list_count(&h.entry[1]), 2u);
	EXPECT_EQ(h.entry[1].next, &a->link);
	EXPECT_EQ(h.entry[1].prev, &b->link);
	EXPECT_EQ(h.entry[2].next, &c->link);
}

struct find_case {
	sysarg_t k0, k1;
	int expected; // index into the fixture's items, -1 for none
};

TEST_F(HashTable, FindMatchesAllKeysAcrossCollisions)
{
	// Chain 1 holds four colliding items; two share their first key.
	add(1, 10);
	add(5, 10);
	add(1, 11);
	add(9, 12);
	add(2, 10);

	const find_case cases[] = {
	    {1, 10, 0},
	    {5, 10, 1},
	    {1, 11, 2},
	    {9, 12, 3},
	    {2, 10, 4},
	    {1, 12, -1},
	    {5, 11, -1},
	    {13, 10, -1},
	    {3, 10, -1},
	    {2, 11, -1},
	};
	for (const find_case &c : cases) {
		SCOPED_TRACE(testing::Message() << "key " << c.k0 << "," << c.k1);
		EXPECT_EQ(find(c.k0, c.k1), c.expected < 0 ? nullptr : items[c.expected].get());
	}
}

TEST_F(HashTable, DuplicatesAreKeptAndTheFirstIsFound)
{
	item_t *a = add(3, 3);
	item_t *b = add(3, 3);
	EXPECT_EQ(find(3, 3), a);
	sysarg_t key[2] = {3, 3};
	hash_table_remove(&h, key, 2);
	EXPECT_EQ(find(3, 3), b);
	EXPECT_EQ(a->removed, 1);
	EXPECT_EQ(b->removed, 0);
}

TEST_F(HashTable, FullKeyRemovesAtMostOne)
{
	item_t *a = add(1, 10);
	item_t *b = add(5, 10);
	item_t *c = add(1, 11);

	sysarg_t key[2] = {5, 10};
	hash_table_remove(&h, key, 2);
	EXPECT_EQ(b->removed, 1);
	EXPECT_EQ(find(5, 10), nullptr);
	EXPECT_EQ(find(1, 10), a);
	EXPECT_EQ(find(1, 11), c);
	EXPECT_EQ(total(), 2u);

	// Absent: nothing happens.
	hash_table_remove(&h, key, 2);
	EXPECT_EQ(b->removed, 1);
	EXPECT_EQ(total(), 2u);
}

struct partial_case {
	const char *name;
	sysarg_t k0;
	std::vector<int> removed; // indices of the items removed, in walk order
};

class HashTablePartial : public HashTable, public testing::WithParamInterface<partial_case>
{
};

void PrintTo(const partial_case &c, std::ostream *os)
{
	*os << c.name;
}

TEST_P(HashTablePartial, RemovesEveryMatchAcrossChains)
{
	// The first key picks the chain; the partial key only matches it. Items 0, 2, 5 share 1.
	add(1, 10); // 0, chain 1
	add(5, 10); // 1, chain 1
	add(1, 11); // 2, chain 1
	add(2, 10); // 3, chain 2
	add(6, 10); // 4, chain 2
	add(1, 12); // 5, chain 1

	sysarg_t key[2] = {GetParam().k0, 0};
	hash_table_remove(&h, key, 1);

	std::vector<int> removed;
	for (item_t *it : callback_order) {
		for (size_t i = 0; i < items.size(); i++) {
			if (items[i].get() == it)
				removed.push_back(static_cast<int>(i));
		}
	}
	EXPECT_EQ(removed, GetParam().removed);
	EXPECT_EQ(total(), items.size() - GetParam().removed.size());
	for (size_t i = 0; i < items.size(); i++) {
		bool gone =
		    std::find(removed.begin(), removed.end(), static_cast<int>(i)) != removed.end();
		EXPECT_EQ(items[i]->removed, gone ? 1 : 0) << "item " << i;
		EXPECT_EQ(
		    find(items[i]->key[0], items[i]->key[1]), gone ? nullptr : items[i].get());
	}
}

INSTANTIATE_TEST_SUITE_P(Cases, HashTablePartial,
    testing::Values(partial_case{"ThreeInOneChain", 1, {0, 2, 5}},
        partial_case{"OneAtChainHead", 2, {3}}, partial_case{"LastInChain", 6, {4}},
        partial_case{"None", 7, {}}),
    [](const testing::TestParamInfo<partial_case> &p) { return std::string(p.param.name); });

TEST_F(HashTable, PartialKeyOverTheWholeTable)
{
	// A partial key on the second word (the hash only looks at the first) must search every
	// chain.
	struct by_second {
		static bool compare(sysarg_t key[], size_t keys, link_t *item)
		{
			item_t *it = list_get_instance(item, item_t, link);
			return keys < 2 ? it->key[1] == key[0]
			                : it->key[0] == key[0] && it->key[1] == key[1];
		}
	};
	hash_table_operations_t second = {hash2, by_second::compare, removed2};
	h.op = &second;

	for (sysarg_t k = 0; k < 12; k++)
		add(k, k % 3);
	sysarg_t key[2] = {2, 0};
	hash_table_remove(&h, key, 1);
	EXPECT_EQ(callback_order.size(), 4u);
	for (item_t *it : callback_order)
		EXPECT_EQ(it->key[1], 2u);
	EXPECT_EQ(total(), 8u);
}

TEST_F(HashTable, CallbackMayFreeTheItem)
{
	struct freeing {
		static void callback(link_t *item) { delete list_get_instance(item, item_t, link); }
	};
	hash_table_operations_t ops_free = {hash2, compare2, freeing::callback};
	h.op = &ops_free;

	for (sysarg_t k = 0; k < 9; k++) {
		item_t *it = new item_t{{1 + 4 * (k % 2), k}, {}, 0};
		hash_table_insert(&h, it->key, &it->link);
	}
	sysarg_t key[2] = {1, 0};
	hash_table_remove(&h, key, 1); // frees five items while walking; ASan watches
	EXPECT_EQ(total(), 4u);
	key[0] = 5;
	hash_table_remove(&h, key, 1);
	EXPECT_EQ(total(), 0u);
}

TEST_F(HashTable, RemoveWithoutCallback)
{
	h.op = &ops_no_callback;
	add(1, 1);
	add(1, 2);
	sysarg_t key[2] = {1, 1};
	hash_table_remove(&h, key, 2);
	EXPECT_EQ(total(), 1u);
	hash_table_remove(&h, key, 1);
	EXPECT_EQ(total(), 0u);
}

TEST_F(HashTable, ManyItemsAgainstAMap)
{
	std::map<std::pair<sysarg_t, sysarg_t>, item_t *> model;
	for (sysarg_t a = 0; a < 40; a++) {
		for (sysarg_t b = 0; b < 5; b++)
			model[{a * 7, b}] = add(a * 7, b);
	}
	for (sysarg_t a = 0; a < 40; a += 3) {
		sysarg_t key[2] = {a * 7, a % 5};
		hash_table_remove(&h, key, 2);
		model.erase({a * 7, a % 5});
	}
	for (sysarg_t a = 0; a < 42; a++) {
		for (sysarg_t b = 0; b < 6; b++) {
			auto it = model.find({a * 7, b});
			EXPECT_EQ(find(a * 7, b), it == model.end() ? nullptr : it->second);
		}
	}
	EXPECT_EQ(total(), model.size());
}

using HashTableDeathTest = HashTable;

TEST_F(HashTableDeathTest, BadArgumentsPanic)
{
	hash_table_t other;
	hash_table_operations_t no_hash = {nullptr, compare2, nullptr};
	hash_table_operations_t no_compare = {hash2, nullptr, nullptr};
	EXPECT_DEATH(hash_table_create(&other, 4, 0, &ops), "max_keys > 0");
	EXPECT_DEATH(hash_table_create(&other, 4, 1, nullptr), "\nop\n");
	EXPECT_DEATH(hash_table_create(&other, 4, 1, &no_hash), "op->hash");
	EXPECT_DEATH(hash_table_create(&other, 4, 1, &no_compare), "op->compare");
	EXPECT_DEATH(hash_table_create(nullptr, 4, 1, &ops), "\nh\n");
	EXPECT_DEATH(hash_table_create(&other, SIZE_MAX / 8, 1, &ops),
	    "Cannot allocate memory for hash table.");

	sysarg_t key[2] = {1, 1};
	EXPECT_DEATH(hash_table_insert(&h, key, nullptr), "\nitem\n");
	EXPECT_DEATH(hash_table_remove(&h, key, 3), "keys <= h->max_keys");

	// A hash beyond the chains is caught before any chain is touched.
	struct wild {
		static size_t hash(sysarg_t[]) { return CHAINS; }
	};
	hash_table_operations_t bad = {wild::hash, compare2, nullptr};
	h.op = &bad;
	EXPECT_DEATH((void)hash_table_find(&h, key), "chain < h->entries");
	h.op = &ops;
}

} // namespace
