// AVL tree in the kernel: insertions and deletions in several orders, checking order, balance
// and parent links after every step.
#include <adt/avl.h>
#include <test.h>

#define NODES 100

static avltree_node_t avl_nodes[NODES];

// Height of the subtree, or -1 if an invariant is broken.
static int avl_check(avltree_node_t *n, avltree_node_t *par)
{
	if (n == nullptr)
		return 0;
	if (n->par != par)
		return -1;
	if ((n->lft && n->lft->key > n->key) || (n->rgt && n->rgt->key < n->key))
		return -1;
	int hl = avl_check(n->lft, n);
	int hr = avl_check(n->rgt, n);
	if (hl < 0 || hr < 0 || n->balance != hr - hl || hr - hl > 1 || hl - hr > 1)
		return -1;
	return 1 + (hl > hr ? hl : hr);
}

static uint64_t avl_key(unsigned pattern, unsigned i)
{
	switch (pattern) {
	case 0:
		return i;  // ascending
	case 1:
		return NODES - i;  // descending
	default:
		return (i * 37u) % NODES;  // scattered
	}
}

const char *test_avltree1()
{
	for (unsigned pattern = 0; pattern < 3; pattern++) {
		avltree_t tree;
		avltree_create(&tree);

		for (unsigned i = 0; i < NODES; i++) {
			avltree_node_initialize(&avl_nodes[i]);
			avl_nodes[i].key = avl_key(pattern, i);
			avltree_insert(&tree, &avl_nodes[i]);
			if (avl_check(tree.root, nullptr) < 0)
				return "Tree broken after insertion";
		}
		for (unsigned i = 0; i < NODES; i++) {
			if (avltree_search(&tree, avl_key(pattern, i)) == nullptr)
				return "Inserted key not found";
		}
		if (avltree_search(&tree, NODES + 1) != nullptr)
			return "Found a key that was never inserted";

		// Delete every other node, then the rest by minimum.
		for (unsigned i = 0; i < NODES; i += 2) {
			avltree_delete(&tree, &avl_nodes[i]);
			if (avl_check(tree.root, nullptr) < 0)
				return "Tree broken after deletion";
		}
		uint64_t last = 0;
		bool first = true;
		while (tree.root != nullptr) {
			uint64_t key = avltree_find_min(&tree)->key;
			if (!first && key < last)
				return "Minimum deletion out of order";
			first = false;
			last = key;
			avltree_delete_min(&tree);
			if (avl_check(tree.root, nullptr) < 0)
				return "Tree broken after minimum deletion";
		}
		if (avltree_delete_min(&tree))
			return "Deleted the minimum of an empty tree";
		TPRINTF("pattern %u ok\n", pattern);
	}
	return nullptr;
}
