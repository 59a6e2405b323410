// Chained hash tables with multi-key lookups and a table of operations supplied by the owner.
#pragma once

#include <adt/list.h>
#include <typedefs.h>

struct hash_table_operations_t {
	// Chain index of the key array; only key[0] is sure to be meaningful. Must be below
	// entries.
	size_t (*hash)(sysarg_t key[]);
	// Does the item match the first `keys` keys of the key array?
	bool (*compare)(sysarg_t key[], size_t keys, link_t *item);
	// Optional: called for every item that hash_table_remove has unlinked.
	void (*remove_callback)(link_t *item);
};

// The table links the items' embedded links into its chains; it never owns or frees the items.
struct hash_table_t {
	link_t *entry;
	size_t entries;
	size_t max_keys;
	hash_table_operations_t *op;
};

void hash_table_create(hash_table_t *h, size_t m, size_t max_keys, hash_table_operations_t *op);
// Give back the chains of a table whose items are gone (or are no longer wanted in it).
void hash_table_destroy(hash_table_t *h);
void hash_table_insert(hash_table_t *h, sysarg_t key[], link_t *item);
[[nodiscard]] link_t *hash_table_find(hash_table_t *h, sysarg_t key[]);
void hash_table_remove(hash_table_t *h, sysarg_t key[], size_t keys);
