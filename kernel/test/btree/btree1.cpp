// B+tree: keys inserted in three orders are all found with their values, the leaves stay in key
// order, and removals leave exactly the rest.
#include <adt/btree.h>
#include <test.h>

#define KEYS 600

static uint64_t btree1_value(btree_key_t key)
{
	return key * 3 + 1;
}

// The leaves, walked left to right, must hold every key still in the tree, ascending.
static const char *btree1_check_leaves(btree_t *t, size_t expected)
{
	size_t count = 0;
	bool first = true;
	btree_key_t prev = 0;
	for (btree_node_t *leaf : btree_leaves(t)) {
		for (size_t i = 0; i < leaf->keys; i++) {
			if (!first && leaf->key[i] <= prev)
				return "Leaves out of key order";
			if (reinterpret_cast<uintptr_t>(leaf->value[i]) !=
			    btree1_value(leaf->key[i]))
				return "Leaf holds a wrong value";
			prev = leaf->key[i];
			first = false;
			count++;
		}
	}
	return count == expected ? nullptr : "Leaves hold a wrong number of keys";
}

static const char *btree1_fill(btree_t *t, int order)
{
	for (btree_key_t i = 0; i < KEYS; i++) {
		btree_key_t key;
		if (order == 0)
			key = i + 1;
		else if (order == 1)
			key = KEYS - i;
		else
			key = (i * 337) % KEYS + 1;  // 337 is prime to KEYS: every key once
		btree_node_t *leaf;
		if (btree_search(t, key, &leaf) != nullptr)
			return "Key found before its insertion";
		btree_insert(t, key, reinterpret_cast<void *>(btree1_value(key)), leaf);
	}
	return nullptr;
}

const char *test_btree1()
{
	for (int order = 0; order < 3; order++) {
		btree_t t;
		btree_create(&t);

		const char *err = btree1_fill(&t, order);
		if (err)
			return err;
		for (btree_key_t key = 1; key <= KEYS; key++) {
			if (reinterpret_cast<uintptr_t>(btree_search(&t, key, nullptr)) !=
			    btree1_value(key))
				return "Inserted key not found";
		}
		if (btree_search(&t, KEYS + 1, nullptr) != nullptr ||
		    btree_search(&t, 0, nullptr) != nullptr)
			return "Key found that was never inserted";
		err = btree1_check_leaves(&t, KEYS);
		if (err)
			return err;

		// Remove the odd keys, then check that exactly the even ones remain.
		for (btree_key_t key = 1; key <= KEYS; key += 2)
			btree_remove(&t, key, nullptr);
		for (btree_key_t key = 1; key <= KEYS; key++) {
			bool present = btree_search(&t, key, nullptr) != nullptr;
			if (present != (key % 2 == 0))
				return "Removal left the wrong keys";
		}
		err = btree1_check_leaves(&t, KEYS / 2);
		if (err)
			return err;

		for (btree_key_t key = 2; key <= KEYS; key += 2)
			btree_remove(&t, key, nullptr);
		if (!LEAF_NODE(t.root) || t.root->keys != 0)
			return "Emptied tree is not an empty leaf";
		btree_destroy(&t);
		TPRINTF("order %d: %d keys inserted, found and removed\n", order, KEYS);
	}
	return nullptr;
}
