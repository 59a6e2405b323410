// B+tree: full nodes lend to a sibling before they split, thin nodes borrow before they merge.
#include <adt/btree.h>
#include <debug.h>
#include <mm/slab.h>
#include <panic.h>
#include <print.h>

static slab_cache_t *btree_node_slab;

void btree_init()
{
	btree_node_slab = slab_cache_create("btree_node_slab", sizeof(btree_node_t), 0, nullptr,
	    nullptr, SLAB_CACHE_MAGDEFERRED);
}

static void node_initialize(btree_node_t *node)
{
	node->keys = 0;
	for (unsigned i = 0; i < BTREE_MAX_KEYS + 1; i++) {
		node->key[i] = 0;
		node->value[i] = nullptr;
	}
	for (unsigned i = 0; i < BTREE_MAX_KEYS + 2; i++)
		node->subtree[i] = nullptr;
	node->parent = nullptr;
	link_initialize(&node->leaf_link);
	link_initialize(&node->bfs_link);
	node->depth = 0;
}

static btree_node_t *node_alloc()
{
	btree_node_t *node = static_cast<btree_node_t *>(slab_alloc(btree_node_slab, 0));
	ASSERT(node);
	node_initialize(node);
	return node;
}

void btree_create(btree_t *t)
{
	list_initialize(&t->leaf_head);
	t->root = node_alloc();
	list_append(&t->root->leaf_link, &t->leaf_head);
}

static void btree_destroy_subtree(btree_node_t *node)
{
	if (!LEAF_NODE(node)) {
		for (size_t i = 0; i <= node->keys; i++)
			btree_destroy_subtree(node->subtree[i]);
	}
	slab_free(btree_node_slab, node);
}

void btree_destroy(btree_t *t)
{
	btree_destroy_subtree(t->root);
	t->root = nullptr;
	list_initialize(&t->leaf_head);
}

// Index of `node` among the subtrees of its parent.
static size_t subtree_index(btree_node_t *parent, btree_node_t *node)
{
	for (size_t i = 0; i <= parent->keys; i++) {
		if (parent->subtree[i] == node)
			return i;
	}
	panic("Node %p does not contain subtree %p.", parent, node);
}

// Insert key (with value, and rsubtree to the right of the key) at its sorted place.
static void node_insert_key_and_rsubtree(btree_node_t *node, btree_key_t key, void *value,
    btree_node_t *rsubtree)
{
	size_t i = 0;
	while (i < node->keys && node->key[i] < key)
		i++;

	for (size_t j = node->keys; j > i; j--) {
		node->key[j] = node->key[j - 1];
		node->value[j] = node->value[j - 1];
		node->subtree[j + 1] = node->subtree[j];
	}
	node->key[i] = key;
	node->value[i] = value;
	node->subtree[i + 1] = rsubtree;
	node->keys++;

	if (rsubtree)
		rsubtree->parent = node;
}

// Remove key[i] with its value and the subtree to its right.
static void node_remove_at_with_rsubtree(btree_node_t *node, size_t i)
{
	for (size_t j = i; j + 1 < node->keys; j++) {
		node->key[j] = node->key[j + 1];
		node->value[j] = node->value[j + 1];
		node->subtree[j + 1] = node->subtree[j + 2];
	}
	node->keys--;
	node->key[node->keys] = 0;
	node->value[node->keys] = nullptr;
	node->subtree[node->keys + 1] = nullptr;
}

// Remove key[0] with its value and the subtree to its left.
static void node_remove_first_with_lsubtree(btree_node_t *node)
{
	for (size_t j = 0; j + 1 < node->keys; j++) {
		node->key[j] = node->key[j + 1];
		node->value[j] = node->value[j + 1];
	}
	for (size_t j = 0; j < node->keys; j++)
		node->subtree[j] = node->subtree[j + 1];
	node->keys--;
	node->key[node->keys] = 0;
	node->value[node->keys] = nullptr;
	node->subtree[node->keys + 1] = nullptr;
}

static size_t node_key_index(btree_node_t *node, btree_key_t key)
{
	for (size_t i = 0; i < node->keys; i++) {
		if (node->key[i] == key)
			return i;
	}
	panic("Node %p does not contain key %lu.", node, key);
}

static bool leaf_contains(btree_node_t *leaf, btree_key_t key)
{
	for (size_t i = 0; i < leaf->keys; i++) {
		if (leaf->key[i] == key)
			return true;
	}
	return false;
}

// Move the last entry of lnode to the front of rnode, its right sibling; `sep` indexes the
// parent's separator between them.
static void rotate_from_left(btree_node_t *lnode, btree_node_t *rnode, size_t sep)
{
	btree_node_t *parent = rnode->parent;
	ASSERT(parent && lnode->parent == parent);
	size_t last = lnode->keys - 1;

	for (size_t j = rnode->keys; j > 0; j--) {
		rnode->key[j] = rnode->key[j - 1];
		rnode->value[j] = rnode->value[j - 1];
	}
	for (size_t j = rnode->keys + 1; j > 0; j--)
		rnode->subtree[j] = rnode->subtree[j - 1];

	if (LEAF_NODE(rnode)) {
		rnode->key[0] = lnode->key[last];
		rnode->value[0] = lnode->value[last];
		rnode->subtree[0] = nullptr;
		parent->key[sep] = rnode->key[0];
	} else {
		// The separator comes down in front of rnode, lnode's last key goes up in its
		// place.
		rnode->key[0] = parent->key[sep];
		rnode->value[0] = nullptr;
		rnode->subtree[0] = lnode->subtree[last + 1];
		rnode->subtree[0]->parent = rnode;
		parent->key[sep] = lnode->key[last];
	}
	rnode->keys++;

	lnode->key[last] = 0;
	lnode->value[last] = nullptr;
	lnode->subtree[last + 1] = nullptr;
	lnode->keys--;
}

// Move the first entry of rnode to the end of lnode, its left sibling; `sep` indexes the
// parent's separator between them.
static void rotate_from_right(btree_node_t *lnode, btree_node_t *rnode, size_t sep)
{
	btree_node_t *parent = rnode->parent;
	ASSERT(parent && lnode->parent == parent);
	size_t end = lnode->keys;

	if (LEAF_NODE(rnode)) {
		lnode->key[end] = rnode->key[0];
		lnode->value[end] = rnode->value[0];
		lnode->keys++;
		node_remove_first_with_lsubtree(rnode);
		parent->key[sep] = rnode->key[0];
	} else {
		// The separator comes down to the end of lnode, rnode's first key goes up in its
		// place.
		lnode->key[end] = parent->key[sep];
		lnode->value[end] = nullptr;
		lnode->subtree[end + 1] = rnode->subtree[0];
		lnode->subtree[end + 1]->parent = lnode;
		lnode->keys++;
		parent->key[sep] = rnode->key[0];
		node_remove_first_with_lsubtree(rnode);
	}
}

// A full node with a parent: pass one entry to a sibling with room instead of splitting.
static bool try_insert_by_rotation(btree_node_t *node, btree_key_t key, void *value,
    btree_node_t *rsubtree)
{
	if (ROOT_NODE(node))
		return false;

	btree_node_t *parent = node->parent;
	size_t idx = subtree_index(parent, node);

	if (idx > 0 && parent->subtree[idx - 1]->keys < BTREE_MAX_KEYS) {
		node_insert_key_and_rsubtree(node, key, value, rsubtree);
		rotate_from_right(parent->subtree[idx - 1], node, idx - 1);
		return true;
	}

	if (idx < parent->keys && parent->subtree[idx + 1]->keys < BTREE_MAX_KEYS) {
		node_insert_key_and_rsubtree(node, key, value, rsubtree);
		rotate_from_left(node, parent->subtree[idx + 1], idx);
		return true;
	}

	return false;
}

// Insert into a full node, making it overfull, and move its upper half into a new right node.
// Returns the right node; *median receives the key that goes up to the parent.
static btree_node_t *node_split(btree_node_t *node, btree_key_t key, void *value,
    btree_node_t *rsubtree, btree_key_t *median)
{
	ASSERT(node->keys == BTREE_MAX_KEYS);
	node_insert_key_and_rsubtree(node, key, value, rsubtree);

	btree_node_t *rnode = node_alloc();
	rnode->parent = node->parent;
	rnode->depth = node->depth;

	constexpr size_t m = (BTREE_MAX_KEYS + 1) / 2;
	if (LEAF_NODE(node)) {
		// The right node takes the median too; a copy of it goes up.
		for (size_t i = m; i < node->keys; i++) {
			rnode->key[i - m] = node->key[i];
			rnode->value[i - m] = node->value[i];
			node->key[i] = 0;
			node->value[i] = nullptr;
		}
		rnode->keys = node->keys - m;
		*median = rnode->key[0];
	} else {
		// The median itself goes up and stays in neither half.
		*median = node->key[m];
		for (size_t i = m + 1; i < node->keys; i++)
			rnode->key[i - (m + 1)] = node->key[i];
		for (size_t i = m + 1; i <= node->keys; i++) {
			rnode->subtree[i - (m + 1)] = node->subtree[i];
			node->subtree[i]->parent = rnode;
			node->subtree[i] = nullptr;
		}
		for (size_t i = m; i < node->keys; i++) {
			node->key[i] = 0;
			node->value[i] = nullptr;
		}
		rnode->keys = node->keys - (m + 1);
	}
	node->keys = m;
	return rnode;
}

static void _btree_insert(btree_t *t, btree_key_t key, void *value, btree_node_t *rsubtree,
    btree_node_t *node)
{
	if (node->keys < BTREE_MAX_KEYS) {
		node_insert_key_and_rsubtree(node, key, value, rsubtree);
		return;
	}

	if (try_insert_by_rotation(node, key, value, rsubtree))
		return;

	btree_key_t median;
	btree_node_t *rnode = node_split(node, key, value, rsubtree, &median);

	if (LEAF_NODE(node))
		list_prepend(&rnode->leaf_link, &node->leaf_link);

	if (ROOT_NODE(node)) {
		btree_node_t *root = node_alloc();
		root->depth = node->depth + 1;
		root->subtree[0] = node;
		node->parent = root;
		rnode->parent = root;
		t->root = root;
	}

	_btree_insert(t, median, nullptr, rnode, node->parent);
}

void btree_insert(btree_t *t, btree_key_t key, void *value, btree_node_t *leaf_node)
{
	ASSERT(value);

	btree_node_t *lnode = leaf_node;
	if (!lnode) {
		if (btree_search(t, key, &lnode))
			panic("B-tree %p already contains key %lu.", t, key);
	} else if (leaf_contains(lnode, key)) {
		panic("B-tree %p already contains key %lu.", t, key);
	}

	_btree_insert(t, key, value, nullptr, lnode);
}

// Append rnode, the right sibling of lnode, to lnode; `sep` is the parent's separator between
// them. The caller frees rnode and takes the separator out of the parent.
static void node_combine(btree_node_t *lnode, btree_node_t *rnode, btree_key_t sep)
{
	size_t k = lnode->keys;

	if (LEAF_NODE(lnode)) {
		for (size_t i = 0; i < rnode->keys; i++) {
			lnode->key[k + i] = rnode->key[i];
			lnode->value[k + i] = rnode->value[i];
		}
		lnode->keys = k + rnode->keys;
		list_remove(&rnode->leaf_link);
		return;
	}

	lnode->key[k] = sep;
	lnode->value[k] = nullptr;
	k++;
	for (size_t i = 0; i < rnode->keys; i++) {
		lnode->key[k + i] = rnode->key[i];
		lnode->value[k + i] = nullptr;
	}
	for (size_t i = 0; i <= rnode->keys; i++) {
		lnode->subtree[k + i] = rnode->subtree[i];
		rnode->subtree[i]->parent = lnode;
	}
	lnode->keys = k + rnode->keys;
}

// Remove key (and, in an index node, the subtree to its right) from a non-root node that holds
// more than the minimum now.
static void node_remove_plain(btree_node_t *node, btree_key_t key)
{
	node_remove_at_with_rsubtree(node, node_key_index(node, key));

	// A leaf that lost its first key may have lent it to the direct parent as a separator.
	if (LEAF_NODE(node)) {
		btree_node_t *parent = node->parent;
		for (size_t i = 0; i < parent->keys; i++) {
			if (parent->key[i] == key) {
				parent->key[i] = node->key[0];
				break;
			}
		}
	}
}

static void _btree_remove(btree_t *t, btree_key_t key, btree_node_t *node)
{
	if (ROOT_NODE(node)) {
		if (node->keys == 1 && !LEAF_NODE(node)) {
			// The last separator goes: its two subtrees have just been merged into the
			// left one.
			ASSERT(node->key[0] == key);
			t->root = node->subtree[0];
			t->root->parent = nullptr;
			slab_free(btree_node_slab, node);
			return;
		}
		node_remove_at_with_rsubtree(node, node_key_index(node, key));
		return;
	}

	if (node->keys > BTREE_MIN_KEYS) {
		node_remove_plain(node, key);
		return;
	}

	ASSERT(!ROOT_NODE(node));
	btree_node_t *parent = node->parent;
	size_t idx = subtree_index(parent, node);

	if (idx > 0 && parent->subtree[idx - 1]->keys > BTREE_MIN_KEYS) {
		rotate_from_left(parent->subtree[idx - 1], node, idx - 1);
		node_remove_plain(node, key);
		return;
	}

	if (idx < parent->keys && parent->subtree[idx + 1]->keys > BTREE_MIN_KEYS) {
		rotate_from_right(node, parent->subtree[idx + 1], idx);
		node_remove_plain(node, key);
		return;
	}

	// Neither sibling can lend: merge with one of them. The last subtree goes into its left
	// sibling, any other node takes in its right sibling.
	node_remove_at_with_rsubtree(node, node_key_index(node, key));

	btree_node_t *lnode;
	btree_node_t *rnode;
	if (idx == parent->keys) {
		lnode = parent->subtree[idx - 1];
		rnode = node;
	} else {
		lnode = node;
		rnode = parent->subtree[idx + 1];
	}

	size_t ridx = subtree_index(parent, rnode);
	size_t sep = ridx - 1;
	ASSERT((int) sep != -1);
	btree_key_t sep_key = parent->key[sep];

	node_combine(lnode, rnode, sep_key);
	slab_free(btree_node_slab, rnode);

	_btree_remove(t, sep_key, parent);
}

void btree_remove(btree_t *t, btree_key_t key, btree_node_t *leaf_node)
{
	btree_node_t *lnode = leaf_node;
	if (!lnode) {
		if (!btree_search(t, key, &lnode))
			panic("B-tree %p does not contain key %lu.", t, key);
	} else if (!leaf_contains(lnode, key)) {
		panic("B-tree %p does not contain key %lu.", t, key);
	}

	_btree_remove(t, key, lnode);
}

void *btree_search(btree_t *t, btree_key_t key, btree_node_t **leaf_node)
{
	btree_node_t *cur = t->root;
	while (!LEAF_NODE(cur)) {
		size_t i = 0;
		while (i < cur->keys && key >= cur->key[i])
			i++;
		cur = cur->subtree[i];
	}

	if (leaf_node)
		*leaf_node = cur;

	for (size_t i = 0; i < cur->keys; i++) {
		if (cur->key[i] == key)
			return cur->value[i];
	}
	return nullptr;
}

btree_node_t *btree_leaf_node_left_neighbour(btree_t *t, btree_node_t *node)
{
	ASSERT(node);
	ASSERT(LEAF_NODE(node));
	return list_instance<&btree_node_t::leaf_link>(list_prev(&node->leaf_link, &t->leaf_head));
}

btree_node_t *btree_leaf_node_right_neighbour(btree_t *t, btree_node_t *node)
{
	ASSERT(node);
	ASSERT(LEAF_NODE(node));
	return list_instance<&btree_node_t::leaf_link>(list_next(&node->leaf_link, &t->leaf_head));
}

static void print_keys(btree_node_t *node)
{
	printf("(");
	for (size_t i = 0; i < node->keys; i++)
		printf("%lu%s", node->key[i], i + 1 < node->keys ? "," : "");
	printf(")");
}

void btree_print(btree_t *t)
{
	printf("Printing B-tree:\n");

	link_t queue;
	list_initialize(&queue);
	list_append(&t->root->bfs_link, &queue);

	int32_t depth = t->root->depth;
	while (!list_empty(&queue)) {
		btree_node_t *node = list_instance<&btree_node_t::bfs_link>(list_first(&queue));
		list_remove(&node->bfs_link);

		if (node->depth != depth) {
			printf("\n");
			depth = node->depth;
		}
		print_keys(node);

		if (!LEAF_NODE(node)) {
			for (size_t i = 0; i <= node->keys; i++)
				list_append(&node->subtree[i]->bfs_link, &queue);
		}
	}
	printf("\n");

	printf("Printing list of leaves:\n");
	for (btree_node_t *leaf : btree_leaves(t))
		print_keys(leaf);
	printf("\n");
}
