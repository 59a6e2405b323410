// Chained hash tables: a full key selects one chain, a partial key is matched across all of them.
#include <adt/hash_table.h>
#include <debug.h>
#include <mm/slab.h>
#include <panic.h>

void hash_table_create(hash_table_t *h, size_t m, size_t max_keys, hash_table_operations_t *op)
{
	ASSERT(h);
	ASSERT(op);
	ASSERT(op->hash);
	ASSERT(op->compare);
	ASSERT(max_keys > 0);

	// A chain count whose byte size does not even fit a word cannot be allocated either.
	if (m > SIZE_MAX / sizeof(link_t))
		panic("Cannot allocate memory for hash table.");

	h->entry = static_cast<link_t *>(malloc(m * sizeof(link_t), 0));
	if (!h->entry)
		panic("Cannot allocate memory for hash table.");

	for (size_t i = 0; i < m; i++)
		list_initialize(&h->entry[i]);

	h->entries = m;
	h->max_keys = max_keys;
	h->op = op;
}

void hash_table_destroy(hash_table_t *h)
{
	ASSERT(h);
	free(h->entry);
	h->entry = nullptr;
	h->entries = 0;
}

static size_t hash_table_chain(hash_table_t *h, sysarg_t key[])
{
	ASSERT(h);
	ASSERT(h->op);
	ASSERT(h->op->hash);
	ASSERT(h->op->compare);

	size_t chain = h->op->hash(key);
	ASSERT(chain < h->entries);
	return chain;
}

void hash_table_insert(hash_table_t *h, sysarg_t key[], link_t *item)
{
	ASSERT(item);
	size_t chain = hash_table_chain(h, key);
	list_append(item, &h->entry[chain]);
}

link_t *hash_table_find(hash_table_t *h, sysarg_t key[])
{
	size_t chain = hash_table_chain(h, key);
	link_t *head = &h->entry[chain];
	for (link_t *cur = head->next; cur != head; cur = cur->next) {
		if (h->op->compare(key, h->max_keys, cur))
			return cur;
	}
	return nullptr;
}

void hash_table_remove(hash_table_t *h, sysarg_t key[], size_t keys)
{
	ASSERT(h);
	ASSERT(h->op);
	ASSERT(h->op->hash);
	ASSERT(h->op->compare);
	ASSERT(keys <= h->max_keys);

	if (keys == h->max_keys) {
		link_t *item = hash_table_find(h, key);
		if (item) {
			list_remove(item);
			if (h->op->remove_callback)
				h->op->remove_callback(item);
		}
		return;
	}

	// A partial key says nothing about the chain: match every item of every chain. The walk
	// goes on from the predecessor, so the callback may free the item it is given.
	for (size_t chain = 0; chain < h->entries; chain++) {
		link_t *head = &h->entry[chain];
		for (link_t *cur = head->next; cur != head; cur = cur->next) {
			if (h->op->compare(key, keys, cur)) {
				link_t *prev = cur->prev;
				list_remove(cur);
				if (h->op->remove_callback)
					h->op->remove_callback(cur);
				cur = prev;
			}
		}
	}
}
