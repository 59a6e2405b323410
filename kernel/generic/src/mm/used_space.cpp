// Used space of an area: the mapped pages as disjoint, non-adjacent intervals in a B+tree keyed by
// each interval's first page, with the page count as value.
#include <arch/mm/page.h>
#include <debug.h>
#include <macros.h>
#include <mm/as.h>

namespace {

struct interval_ref {
	btree_node_t *leaf = nullptr;
	size_t idx = 0;

	explicit operator bool() const { return leaf != nullptr; }
	uintptr_t base() const { return leaf->key[idx]; }
	size_t count() const { return reinterpret_cast<size_t>(leaf->value[idx]); }
	// Inclusive, so an interval that ends at the top of the address space does not wrap.
	uintptr_t last() const { return base() + count() * PAGE_SIZE - 1; }
	void set_count(size_t c) { leaf->value[idx] = reinterpret_cast<void *>(c); }
};

// The interval with the largest first page at or below page, and the one with the smallest
// first page above it.
void neighbours(btree_t *tree, uintptr_t page, interval_ref &pred, interval_ref &succ)
{
	btree_node_t *leaf;
	(void) btree_search(tree, page, &leaf);
	pred = {};
	succ = {};
	for (size_t i = leaf->keys; i-- > 0;) {
		if (leaf->key[i] <= page) {
			pred = {leaf, i};
			break;
		}
	}
	if (!pred) {
		btree_node_t *left = btree_leaf_node_left_neighbour(tree, leaf);
		if (left && left->keys)
			pred = {left, static_cast<size_t>(left->keys - 1)};
	}
	for (size_t i = 0; i < leaf->keys; i++) {
		if (leaf->key[i] > page) {
			succ = {leaf, i};
			break;
		}
	}
	if (!succ) {
		btree_node_t *right = btree_leaf_node_right_neighbour(tree, leaf);
		if (right && right->keys)
			succ = {right, 0};
	}
}

void put(btree_t *tree, uintptr_t base, size_t count)
{
	btree_insert(tree, base, reinterpret_cast<void *>(count), nullptr);
}

}  // namespace

bool used_space_insert(as_area_t *area, uintptr_t page, size_t count)
{
	ASSERT(mutex_locked(&area->lock));
	ASSERT(page == ALIGN_DOWN(page, PAGE_SIZE));
	ASSERT(count);

	// A range that wraps cannot be recorded.
	if (count > (UINTPTR_MAX - page) / PAGE_SIZE + 1)
		return false;
	uintptr_t last = page + count * PAGE_SIZE - 1;

	interval_ref pred, succ;
	neighbours(&area->used_space, page, pred, succ);
	if (pred && pred.last() >= page)
		return false;
	if (succ && succ.base() <= last)
		return false;

	bool join_left = pred && pred.last() + 1 == page;
	bool join_right = succ && last + 1 == succ.base();
	if (join_left && join_right) {
		size_t right_count = succ.count();
		uintptr_t right_base = succ.base();
		pred.set_count(pred.count() + count + right_count);
		btree_remove(&area->used_space, right_base, nullptr);
	} else if (join_left) {
		pred.set_count(pred.count() + count);
	} else if (join_right) {
		// The merged interval goes in afresh at its new start: lowering the key in place
		// could leave it below its leaf's separator.
		size_t right_count = succ.count();
		btree_remove(&area->used_space, succ.base(), nullptr);
		put(&area->used_space, page, count + right_count);
	} else {
		put(&area->used_space, page, count);
	}
	area->resident += count;
	return true;
}

bool used_space_remove(as_area_t *area, uintptr_t page, size_t count)
{
	ASSERT(mutex_locked(&area->lock));
	ASSERT(page == ALIGN_DOWN(page, PAGE_SIZE));
	ASSERT(count);

	if (count > (UINTPTR_MAX - page) / PAGE_SIZE + 1)
		return false;
	uintptr_t last = page + count * PAGE_SIZE - 1;

	interval_ref pred, succ;
	neighbours(&area->used_space, page, pred, succ);
	if (!pred || pred.last() < page || pred.last() < last)
		return false;

	uintptr_t base = pred.base();
	uintptr_t pred_last = pred.last();
	size_t above = (pred_last - last) / PAGE_SIZE;
	if (base == page) {
		btree_remove(&area->used_space, base, nullptr);
	} else {
		pred.set_count((page - base) / PAGE_SIZE);
	}
	if (above)
		put(&area->used_space, last + 1, above);
	area->resident -= count;
	return true;
}
