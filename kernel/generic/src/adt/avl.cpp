// AVL tree: insertion with a single rebalancing point, deletion by in-order predecessor.
#include <adt/avl.h>
#include <debug.h>

avltree_node_t *avltree_search(avltree_t *t, uint64_t key)
{
	avltree_node_t *p = t->root;
	while (p != nullptr) {
		if (p->key > key)
			p = p->lft;
		else if (p->key == key)
			return p;
		else
			p = p->rgt;
	}
	return nullptr;
}

avltree_node_t *avltree_find_min(avltree_t *t)
{
	avltree_node_t *p = t->root;
	if (p == nullptr)
		return nullptr;
	while (p->lft != nullptr)
		p = p->lft;
	return p;
}

// Make u, whose par already names v's parent, take v's place in that parent (or the root).
static void avltree_relink(avltree_t *t, avltree_node_t *v, avltree_node_t *u)
{
	if (u->par == nullptr) {
		t->root = u;
	} else if (u->par->lft == v) {
		u->par->lft = u;
	} else {
		// The parent must reach v through its right pointer, or the tree is broken.
		ASSERT(u->par->rgt == v);
		u->par->rgt = u;
	}
}

static avltree_node_t *avltree_rotate_right(avltree_node_t *x)
{
	avltree_node_t *l = x->lft;
	x->lft = l->rgt;
	if (l->rgt != nullptr)
		l->rgt->par = x;
	l->rgt = x;
	l->par = x->par;
	x->par = l;
	return l;
}

static avltree_node_t *avltree_rotate_left(avltree_node_t *x)
{
	avltree_node_t *r = x->rgt;
	x->rgt = r->lft;
	if (r->lft != nullptr)
		r->lft->par = x;
	r->lft = x;
	r->par = x->par;
	x->par = r;
	return r;
}

// After a double rotation through g, the balances of its new children follow from g's old one.
static void avltree_double_balances(avltree_node_t *g, avltree_node_t *left, avltree_node_t *right)
{
	left->balance = (g->balance == 1) ? -1 : 0;
	right->balance = (g->balance == -1) ? 1 : 0;
	g->balance = 0;
}

// Restore the balance of x (+2 or -2) and link the new subtree root into x's parent. Returns
// that root; *same_height says whether the subtree kept its height, which only a deletion sees
// (a single rotation around a balanced child).
static avltree_node_t *avltree_rebalance(avltree_t *t, avltree_node_t *x, bool *same_height)
{
	avltree_node_t *n;
	*same_height = false;
	if (x->balance == -2) {
		avltree_node_t *l = x->lft;
		if (l->balance <= 0) {
			n = avltree_rotate_right(x);
			if (l->balance == 0) {
				x->balance = -1;
				l->balance = 1;
				*same_height = true;
			} else {
				x->balance = 0;
				l->balance = 0;
			}
		} else {
			avltree_node_t *g = l->rgt;
			x->lft = avltree_rotate_left(l);
			n = avltree_rotate_right(x);
			avltree_double_balances(g, l, x);
		}
	} else {
		avltree_node_t *r = x->rgt;
		if (r->balance >= 0) {
			n = avltree_rotate_left(x);
			if (r->balance == 0) {
				x->balance = 1;
				r->balance = -1;
				*same_height = true;
			} else {
				x->balance = 0;
				r->balance = 0;
			}
		} else {
			avltree_node_t *g = r->lft;
			x->rgt = avltree_rotate_right(r);
			n = avltree_rotate_left(x);
			avltree_double_balances(g, x, r);
		}
	}
	avltree_relink(t, x, n);
	return n;
}

void avltree_insert(avltree_t *t, avltree_node_t *newnode)
{
	ASSERT(t);
	ASSERT(newnode);

	uint64_t key = newnode->key + t->base;
	avltree_node_t *top = t->root;
	avltree_node_t *last = nullptr;
	for (avltree_node_t *p = t->root; p != nullptr; p = (key < p->key) ? p->lft : p->rgt) {
		if (p->balance != 0)
			top = p;
		last = p;
	}

	newnode->balance = 0;
	newnode->key = key;
	newnode->lft = nullptr;
	newnode->rgt = nullptr;
	newnode->par = last;
	if (last == nullptr) {
		t->root = newnode;
		return;
	}
	if (key < last->key)
		last->lft = newnode;
	else
		last->rgt = newnode;

	// Only the nodes from the top node down to the new one change height.
	for (avltree_node_t *p = top; p != newnode; p = (key < p->key) ? p->lft : p->rgt)
		p->balance = static_cast<int8_t>(p->balance + ((key < p->key) ? -1 : 1));

	if (top->balance == -2) {
		avltree_node_t *par = top->lft;
		if (par->balance != -1)
			ASSERT(par->balance == 1);
	} else if (top->balance == 2) {
		avltree_node_t *par = top->rgt;
		if (par->balance != 1)
			ASSERT(par->balance == -1);
	} else {
		return;
	}
	bool same_height;
	avltree_rebalance(t, top, &same_height);
}

void avltree_delete(avltree_t *t, avltree_node_t *node)
{
	ASSERT(t);
	ASSERT(node);

	avltree_node_t *fix;  // lowest node whose subtree lost height
	bool left_shrank;     // ... on its left side

	if (node->lft == nullptr) {
		// A right child here is a leaf: it keeps its own balance of 0.
		avltree_node_t *r = node->rgt;
		fix = node->par;
		left_shrank = fix != nullptr && fix->lft == node;
		if (r != nullptr) {
			r->par = node->par;
			avltree_relink(t, node, r);
		} else if (fix == nullptr) {
			t->root = nullptr;
		} else if (left_shrank) {
			fix->lft = nullptr;
		} else {
			fix->rgt = nullptr;
		}
	} else {
		avltree_node_t *pred = node->lft;
		while (pred->rgt != nullptr)
			pred = pred->rgt;
		if (pred == node->lft) {
			fix = pred;
			left_shrank = true;
		} else {
			fix = pred->par;
			left_shrank = false;
			fix->rgt = pred->lft;
			if (pred->lft != nullptr)
				pred->lft->par = fix;
			pred->lft = node->lft;
			pred->lft->par = pred;
		}
		pred->rgt = node->rgt;
		if (pred->rgt != nullptr)
			pred->rgt->par = pred;
		pred->par = node->par;
		pred->balance = node->balance;
		avltree_relink(t, node, pred);
	}

	while (fix != nullptr) {
		int8_t old = fix->balance;
		fix->balance = static_cast<int8_t>(old + (left_shrank ? 1 : -1));
		if (old == 0)
			break;  // it only grew lopsided; its height is unchanged
		avltree_node_t *sub = fix;
		if (fix->balance != 0) {
			bool same_height;
			sub = avltree_rebalance(t, fix, &same_height);
			if (same_height)
				break;
		}
		fix = sub->par;
		if (fix != nullptr)
			left_shrank = fix->lft == sub;
	}
}

bool avltree_delete_min(avltree_t *t)
{
	avltree_node_t *node = avltree_find_min(t);
	if (node == nullptr)
		return false;
	avltree_delete(t, node);
	return true;
}

static bool avltree_walk_subtree(avltree_node_t *node, avltree_walker_t walker, void *arg)
{
	if (node->lft != nullptr && !avltree_walk_subtree(node->lft, walker, arg))
		return false;
	if (!walker(node, arg))
		return false;
	return node->rgt == nullptr || avltree_walk_subtree(node->rgt, walker, arg);
}

void avltree_walk(avltree_t *t, avltree_walker_t walker, void *arg)
{
	if (t->root != nullptr)
		avltree_walk_subtree(t->root, walker, arg);
}
