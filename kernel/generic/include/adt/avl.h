// AVL tree: an intrusive, height-balanced search tree keyed by unsigned 64-bit integers.
#pragma once

#include <typedefs.h>

struct avltree_node_t {
	avltree_node_t *lft;  // keys strictly below this node's key
	avltree_node_t *rgt;  // keys greater than or equal to this node's key
	avltree_node_t *par;  // null for the root
	uint64_t key;         // the tree's base is added at insertion
	int8_t balance;       // height(right) - height(left), -1..+1 between operations
};

struct avltree_t {
	avltree_node_t *root;
	uint64_t base;
};

// Called on every node in ascending key order; returning false ends the walk.
using avltree_walker_t = bool (*)(avltree_node_t *node, void *arg);

inline void avltree_create(avltree_t *t)
{
	t->root = nullptr;
	t->base = 0;
}

inline void avltree_node_initialize(avltree_node_t *node)
{
	node->lft = nullptr;
	node->rgt = nullptr;
	node->par = nullptr;
	node->key = 0;
	node->balance = 0;
}

avltree_node_t *avltree_search(avltree_t *t, uint64_t key);
avltree_node_t *avltree_find_min(avltree_t *t);
void avltree_insert(avltree_t *t, avltree_node_t *newnode);
void avltree_delete(avltree_t *t, avltree_node_t *node);
bool avltree_delete_min(avltree_t *t);
void avltree_walk(avltree_t *t, avltree_walker_t walker, void *arg);
