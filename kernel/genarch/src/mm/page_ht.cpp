// The global page hash table: the page-mapping operations over (address space, page) keys.
#include <arch/barrier.h>
#include <debug.h>
#include <debug/fault_inject.h>
#include <genarch/mm/page_ht.h>
#include <macros.h>
#include <mm/as.h>
#include <mm/frame.h>
#include <mm/slab.h>

hash_table_t page_ht;
mutex_t page_ht_lock;

static size_t hash(sysarg_t key[])
{
	return (key[KEY_AS] | (key[KEY_PAGE] >> PAGE_WIDTH)) & (PAGE_HT_ENTRIES - 1);
}

static bool compare(sysarg_t key[], size_t keys, link_t *item)
{
	ASSERT(item);
	ASSERT(keys > 0);
	ASSERT(keys <= PAGE_HT_KEYS);
	pte_t *pte = list_get_instance(item, pte_t, link);
	if (keys == PAGE_HT_KEYS)
		return key[KEY_AS] == reinterpret_cast<uintptr_t>(pte->as) &&
		    key[KEY_PAGE] == pte->page;
	return key[KEY_AS] == reinterpret_cast<uintptr_t>(pte->as);
}

static void remove_callback(link_t *item)
{
	ASSERT(item);
	free(list_get_instance(item, pte_t, link));
}

static hash_table_operations_t ht_operations = {hash, compare, remove_callback};

static void ht_mapping_insert(as_t *as, uintptr_t page, uintptr_t frame, unsigned flags)
{
	ASSERT(page_table_locked(as));
	sysarg_t key[PAGE_HT_KEYS] = {reinterpret_cast<uintptr_t>(as), ALIGN_DOWN(page, PAGE_SIZE)};
	if (hash_table_find(&page_ht, key))
		return;

	// Never sleeps: the caller holds the page table. A shortage is waited out here, with the
	// locks held, rather than failing a fault that has a frame already; so no injected failure
	// may refuse it.
	pte_t *pte;
	while (!(pte = static_cast<pte_t *>(malloc(sizeof(pte_t), FRAME_ATOMIC | FRAME_NOFAIL))))
		slab_reclaim(SLAB_RECLAIM_ALL);

	pte->as = as;
	pte->page = ALIGN_DOWN(page, PAGE_SIZE);
	pte->frame = ALIGN_DOWN(frame, FRAME_SIZE);
	pte->global = (flags & PAGE_GLOBAL) != 0;
	pte->exec = (flags & PAGE_EXEC) != 0;
	pte->writable = (flags & PAGE_WRITE) != 0;
	pte->kernel = (flags & PAGE_USER) == 0;
	pte->cacheable = (flags & PAGE_CACHEABLE) != 0;
	pte->accessed = 0;
	pte->dirty = 0;
	pte->present = (flags & PAGE_NOT_PRESENT) == 0;
	pte->readable = (flags & (PAGE_READ | PAGE_WRITE | PAGE_EXEC)) != 0;
	link_initialize(&pte->link);
	hash_table_insert(&page_ht, key, &pte->link);
}

static void ht_mapping_remove(as_t *as, uintptr_t page)
{
	ASSERT(page_table_locked(as));
	sysarg_t key[PAGE_HT_KEYS] = {reinterpret_cast<uintptr_t>(as), ALIGN_DOWN(page, PAGE_SIZE)};
	hash_table_remove(&page_ht, key, PAGE_HT_KEYS);
}

pte_t *page_ht_lookup(as_t *as, uintptr_t page)
{
	sysarg_t key[PAGE_HT_KEYS] = {reinterpret_cast<uintptr_t>(as), ALIGN_DOWN(page, PAGE_SIZE)};
	link_t *item = hash_table_find(&page_ht, key);
	return item ? list_get_instance(item, pte_t, link) : nullptr;
}

static pte_t *ht_mapping_find(as_t *as, uintptr_t page)
{
	ASSERT(page_table_locked(as));
	return page_ht_lookup(as, page);
}

page_mapping_operations_t ht_mapping_operations = {ht_mapping_insert, ht_mapping_remove,
    ht_mapping_find};

// One table serves every address space: only the kernel's creation makes it.
static void *ht_create(unsigned flags)
{
	if (flags & FLAG_AS_KERNEL) {
		hash_table_create(&page_ht, PAGE_HT_ENTRIES, PAGE_HT_KEYS, &ht_operations);
		mutex_initialize(&page_ht_lock, MUTEX_PASSIVE);
	}
	return nullptr;
}

static void ht_destroy(void *)
{
}

static void ht_lock(as_t *as, bool lock)
{
	if (lock)
		mutex_lock(&as->lock);
	mutex_lock(&page_ht_lock);
}

static void ht_unlock(as_t *as, bool unlock)
{
	mutex_unlock(&page_ht_lock);
	if (unlock)
		mutex_unlock(&as->lock);
}

static bool ht_locked(as_t *as)
{
	return mutex_locked(&page_ht_lock) && mutex_locked(&as->lock);
}

as_operations_t as_ht_operations = {ht_create, ht_destroy, ht_lock, ht_unlock, ht_locked};
