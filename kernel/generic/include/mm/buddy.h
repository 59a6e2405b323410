// Binary buddy allocator: blocks of 2^k elements of a client's array, split and merged on demand.
#pragma once

#include <adt/list.h>
#include <typedefs.h>

// Order carried by an element that heads no block.
constexpr uint8_t BUDDY_SYSTEM_INNER_BLOCK = 0xff;

struct buddy_system_t;

// Every question about an element is the client's; the engine only keeps the free lists.
struct buddy_system_operations_t {
	// The block's buddy if it is free and of the same order, else null.
	link_t *(*find_buddy)(buddy_system_t *b, link_t *block);
	// Head of the upper half of the block; changes no order.
	link_t *(*bisect)(buddy_system_t *b, link_t *block);
	// Head of the block made of two buddies: the lower one.
	link_t *(*coalesce)(buddy_system_t *b, link_t *block_1, link_t *block_2);
	void (*set_order)(buddy_system_t *b, link_t *block, uint8_t order);
	uint8_t (*get_order)(buddy_system_t *b, link_t *block);
	void (*mark_busy)(buddy_system_t *b, link_t *block);
	void (*mark_available)(buddy_system_t *b, link_t *block);
	// From the element down to the first one, the first element whose order differs from order.
	link_t *(*find_block)(buddy_system_t *b, link_t *element, uint8_t order);
};

struct buddy_system_t {
	uint8_t max_order;
	link_t *order;  // max_order + 1 free lists, right after this record
	const buddy_system_operations_t *op;
	void *data;  // the client's
};

// Bytes of the record plus its free lists.
constexpr size_t buddy_conf_size(size_t max_order)
{
	return sizeof(buddy_system_t) + (max_order + 1) * sizeof(link_t);
}

void buddy_system_create(buddy_system_t *b, uint8_t max_order, const buddy_system_operations_t *op,
    void *data);
bool buddy_system_can_alloc(buddy_system_t *b, uint8_t i);
link_t *buddy_system_alloc(buddy_system_t *b, uint8_t i);
link_t *buddy_system_alloc_block(buddy_system_t *b, link_t *element);
void buddy_system_free(buddy_system_t *b, link_t *block);
