// The page-table interface: thin checks in front of the tables the platform installed.
#include <arch/barrier.h>
#include <debug.h>
#include <macros.h>
#include <mm/as.h>
#include <mm/page.h>

page_mapping_operations_t *page_mapping_operations = nullptr;
as_operations_t *as_operations = nullptr;

void page_init()
{
	page_arch_init();
}

void page_mapping_insert(as_t *as, uintptr_t page, uintptr_t frame, unsigned flags)
{
	ASSERT(page_mapping_operations);
	ASSERT(page_mapping_operations->mapping_insert);
	ASSERT(page_table_locked(as));
	page_mapping_operations->mapping_insert(as, page, frame, flags);
	// The miss handlers must see the change before the lock goes.
	memory_barrier();
}

void page_mapping_remove(as_t *as, uintptr_t page)
{
	ASSERT(page_mapping_operations);
	ASSERT(page_mapping_operations->mapping_remove);
	ASSERT(page_table_locked(as));
	page_mapping_operations->mapping_remove(as, page);
	memory_barrier();
}

pte_t *page_mapping_find(as_t *as, uintptr_t page)
{
	ASSERT(page_mapping_operations);
	ASSERT(page_mapping_operations->mapping_find);
	ASSERT(page_table_locked(as));
	return page_mapping_operations->mapping_find(as, page);
}

void map_structure(uintptr_t addr, size_t size)
{
	uintptr_t last = ALIGN_DOWN(addr + (size ? size - 1 : 0), PAGE_SIZE);
	for (uintptr_t p = ALIGN_DOWN(addr, PAGE_SIZE);; p += PAGE_SIZE) {
		page_mapping_insert(AS_KERNEL, p, p, PAGE_WRITE);
		if (p == last)
			break;
	}
	memory_barrier();
}

void *page_table_create(unsigned flags)
{
	ASSERT(as_operations);
	ASSERT(as_operations->page_table_create);
	return as_operations->page_table_create(flags);
}

void page_table_destroy(void *page_table)
{
	ASSERT(as_operations);
	ASSERT(as_operations->page_table_destroy);
	as_operations->page_table_destroy(page_table);
}

void page_table_lock(as_t *as, bool lock)
{
	ASSERT(as_operations);
	ASSERT(as_operations->page_table_lock);
	as_operations->page_table_lock(as, lock);
}

void page_table_unlock(as_t *as, bool unlock)
{
	ASSERT(as_operations);
	ASSERT(as_operations->page_table_unlock);
	as_operations->page_table_unlock(as, unlock);
}

bool page_table_locked(as_t *as)
{
	ASSERT(as_operations);
	ASSERT(as_operations->page_table_locked);
	return as_operations->page_table_locked(as);
}
