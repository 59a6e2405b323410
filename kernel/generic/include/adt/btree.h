// B+tree of order 5 mapping unsigned 64-bit keys to non-null pointers, with a linked leaf level.
#pragma once

#include <adt/list.h>
#include <typedefs.h>

constexpr unsigned BTREE_M = 5;
constexpr unsigned BTREE_MAX_KEYS = BTREE_M - 1;
// The fill below which a non-root node borrows from or merges with a sibling.
constexpr unsigned BTREE_MIN_KEYS = (BTREE_M - 1) / 2;

using btree_key_t = uint64_t;

struct btree_node_t {
	uint64_t keys;  // keys held now
	// One slot more than the steady state: the extra key of a node between insertion and its
	// split or rotation.
	btree_key_t key[BTREE_MAX_KEYS + 1];
	void *value[BTREE_MAX_KEYS +
	    1];  // value[i] belongs to key[i] in a leaf; unused in index nodes
	// subtree[i] holds the keys below key[i], subtree[i + 1] those at or above it; null in a
	// leaf.
	btree_node_t *subtree[BTREE_MAX_KEYS + 2];
	btree_node_t *parent;  // null for the root
	link_t leaf_link;      // on the tree's leaf list (leaves only)
	link_t bfs_link;       // scratch queue link of btree_print
	int32_t depth;         // height above the leaves; siblings share it
};

STATIC_ASSERT(sizeof(btree_node_t) == 184);

struct btree_t {
	btree_node_t *root;  // never null between btree_create and btree_destroy
	link_t leaf_head;    // the leaves in ascending key order
};

inline bool LEAF_NODE(const btree_node_t *node)
{
	return node->subtree[0] == nullptr;
}

inline bool ROOT_NODE(const btree_node_t *node)
{
	return node->parent == nullptr;
}

void btree_init();
void btree_create(btree_t *t);
void btree_destroy(btree_t *t);

// leaf_node: null, or the leaf that btree_search has just reported for this key.
void btree_insert(btree_t *t, btree_key_t key, void *value, btree_node_t *leaf_node);
void btree_remove(btree_t *t, btree_key_t key, btree_node_t *leaf_node);

// The value under key or null; *leaf_node (if given) receives the leaf where the key is or would
// go.
[[nodiscard]] void *btree_search(btree_t *t, btree_key_t key, btree_node_t **leaf_node);

[[nodiscard]] btree_node_t *btree_leaf_node_left_neighbour(btree_t *t, btree_node_t *node);
[[nodiscard]] btree_node_t *btree_leaf_node_right_neighbour(btree_t *t, btree_node_t *node);

void btree_print(btree_t *t);

// The leaves in key order: for (btree_node_t *leaf : btree_leaves(t)) ...
[[nodiscard]] inline list_range<&btree_node_t::leaf_link> btree_leaves(btree_t *t)
{
	return list_items<&btree_node_t::leaf_link>(&t->leaf_head);
}
