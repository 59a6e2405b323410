// Binary buddy allocator: the engine over the client's operations table.
#include <debug.h>
#include <mm/buddy.h>

void buddy_system_create(buddy_system_t *b, uint8_t max_order, const buddy_system_operations_t *op,
    void *data)
{
	ASSERT(max_order < BUDDY_SYSTEM_INNER_BLOCK);
	ASSERT(op->find_buddy);
	ASSERT(op->set_order);
	ASSERT(op->get_order);
	ASSERT(op->bisect);
	ASSERT(op->coalesce);
	ASSERT(op->mark_busy);

	// The free lists live in the same configuration area, right behind the record.
	b->order = reinterpret_cast<link_t *>(b + 1);
	for (size_t i = 0; i <= max_order; i++)
		list_initialize(&b->order[i]);

	b->max_order = max_order;
	b->op = op;
	b->data = data;
}

bool buddy_system_can_alloc(buddy_system_t *b, uint8_t i)
{
	if (i > b->max_order)
		return false;
	for (size_t k = i; k <= b->max_order; k++) {
		if (!list_empty(&b->order[k]))
			return true;
	}
	return false;
}

link_t *buddy_system_alloc(buddy_system_t *b, uint8_t i)
{
	ASSERT(i <= b->max_order);

	if (!list_empty(&b->order[i])) {
		link_t *res = b->order[i].next;
		list_remove(res);
		b->op->mark_busy(b, res);
		return res;
	}

	if (i == b->max_order)
		return nullptr;

	link_t *res = buddy_system_alloc(b, static_cast<uint8_t>(i + 1));
	if (!res)
		return nullptr;

	// Keep the lower half; the upper one joins list i (its buddy is busy, so it cannot merge).
	link_t *hlp = b->op->bisect(b, res);
	b->op->set_order(b, res, i);
	b->op->set_order(b, hlp, i);
	b->op->mark_busy(b, res);
	buddy_system_free(b, hlp);
	return res;
}

link_t *buddy_system_alloc_block(buddy_system_t *b, link_t *element)
{
	link_t *left = b->op->find_block(b, element, BUDDY_SYSTEM_INNER_BLOCK);
	ASSERT(left);
	list_remove(left);

	for (;;) {
		if (b->op->get_order(b, left) == 0) {
			b->op->mark_busy(b, left);
			return left;
		}

		uint8_t order = b->op->get_order(b, left);
		link_t *right = b->op->bisect(b, left);
		b->op->set_order(b, left, static_cast<uint8_t>(order - 1));
		b->op->set_order(b, right, static_cast<uint8_t>(order - 1));

		link_t *tmp = b->op->find_block(b, element, BUDDY_SYSTEM_INNER_BLOCK);
		link_t *other;
		if (tmp == right) {
			other = left;
		} else {
			ASSERT(tmp == left);
			other = right;
		}

		// Busy while the other half goes back, so that the two cannot merge again.
		b->op->mark_busy(b, tmp);
		buddy_system_free(b, other);
		b->op->mark_available(b, tmp);
		left = tmp;
	}
}

void buddy_system_free(buddy_system_t *b, link_t *block)
{
	for (;;) {
		uint8_t i = b->op->get_order(b, block);
		ASSERT(i <= b->max_order);

		if (i == b->max_order)
			break;

		link_t *buddy = b->op->find_buddy(b, block);
		if (!buddy)
			break;

		ASSERT(b->op->get_order(b, buddy) == i);
		list_remove(buddy);
		b->op->set_order(b, block, BUDDY_SYSTEM_INNER_BLOCK);
		b->op->set_order(b, buddy, BUDDY_SYSTEM_INNER_BLOCK);
		block = b->op->coalesce(b, block, buddy);
		b->op->set_order(b, block, static_cast<uint8_t>(i + 1));
	}

	list_append(block, &b->order[b->op->get_order(b, block)]);
}
