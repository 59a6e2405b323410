// The global page hash table: one entry per mapped page of every address space.
#pragma once

#include <adt/hash_table.h>
#include <adt/list.h>
#include <mm/page.h>
#include <synch/mutex.h>
#include <typedefs.h>

constexpr size_t PAGE_HT_ENTRIES = 8192;
constexpr size_t PAGE_HT_KEYS = 2;
constexpr size_t KEY_AS = 0;
constexpr size_t KEY_PAGE = 1;

struct pte_t {
	link_t link;
	as_t *as;
	uintptr_t page;
	uintptr_t frame;
	unsigned global : 1;
	unsigned exec : 1;
	unsigned writable : 1;
	unsigned kernel : 1;
	unsigned cacheable : 1;
	unsigned accessed : 1;
	unsigned dirty : 1;
	unsigned present : 1;
	// Some access is allowed: write and execute imply read, and an entry with none of the
	// three is treated as absent by the miss handlers.
	unsigned readable : 1;
};

inline bool PTE_VALID(const pte_t *pte)
{
	return pte != nullptr;
}

inline bool PTE_PRESENT(const pte_t *pte)
{
	return pte->present;
}

inline uintptr_t PTE_GET_FRAME(const pte_t *pte)
{
	return pte->frame;
}

inline bool PTE_WRITABLE(const pte_t *pte)
{
	return pte->writable;
}

inline bool PTE_EXECUTABLE(const pte_t *pte)
{
	return pte->exec;
}

// The entry of a page, without the assertion of the mapping interface: for callers that made
// sure the table cannot change under them.
[[nodiscard]] pte_t *page_ht_lookup(as_t *as, uintptr_t page);

extern hash_table_t page_ht;
extern mutex_t page_ht_lock;
extern page_mapping_operations_t ht_mapping_operations;
extern as_operations_t as_ht_operations;
