// The page-table interface: page flags, the mapping operations and the address spaces' page-table
// operations, both reached through tables the platform installs.
#pragma once

#include <arch/mm/page.h>
#include <typedefs.h>

struct as_t;
struct pte_t;

// Flags of page_mapping_insert.
constexpr unsigned PAGE_CACHEABLE = 0x1;
constexpr unsigned PAGE_NOT_PRESENT = 0x2;
constexpr unsigned PAGE_USER = 0x4;
constexpr unsigned PAGE_READ = 0x8;
constexpr unsigned PAGE_WRITE = 0x10;
constexpr unsigned PAGE_EXEC = 0x20;
constexpr unsigned PAGE_GLOBAL = 0x40;

struct page_mapping_operations_t {
	void (*mapping_insert)(as_t *as, uintptr_t page, uintptr_t frame, unsigned flags);
	void (*mapping_remove)(as_t *as, uintptr_t page);
	pte_t *(*mapping_find)(as_t *as, uintptr_t page);
};

struct as_operations_t {
	void *(*page_table_create)(unsigned flags);
	void (*page_table_destroy)(void *page_table);
	void (*page_table_lock)(as_t *as, bool lock);
	void (*page_table_unlock)(as_t *as, bool unlock);
	bool (*page_table_locked)(as_t *as);
};

extern page_mapping_operations_t *page_mapping_operations;
extern as_operations_t *as_operations;

void page_init();
void page_arch_init();

void page_mapping_insert(as_t *as, uintptr_t page, uintptr_t frame, unsigned flags);
void page_mapping_remove(as_t *as, uintptr_t page);
[[nodiscard]] pte_t *page_mapping_find(as_t *as, uintptr_t page);
void map_structure(uintptr_t addr, size_t size);

[[nodiscard]] void *page_table_create(unsigned flags);
void page_table_destroy(void *page_table);
void page_table_lock(as_t *as, bool lock);
void page_table_unlock(as_t *as, bool unlock);
[[nodiscard]] bool page_table_locked(as_t *as);
