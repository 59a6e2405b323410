// The page hash behind the page-mapping interface: entries per (address space, page), the first
// mapping kept, removal, the flag bits, map_structure's pages and the locking assertions.
#include <gtest/gtest.h>

#include "../adt/host_heap.h"
#include "kernel_names.h"
#include <genarch/mm/page_ht.h>
#include <mm/as.h>
#include <mm/page.h>

// One processor, no contention: a mutex is a count the tests can watch.
void mutex_initialize(mutex_t *mtx, mutex_type_t type)
{
	mtx->type = type;
	mtx->sem.wq.missed_wakeups = 1;
	list_initialize(&mtx->sem.wq.sleepers);
}

bool mutex_locked(mutex_t *mtx)
{
	return mtx->sem.wq.missed_wakeups <= 0;
}

int _mutex_lock_timeout(mutex_t *mtx, uint32_t, int)
{
	EXPECT_EQ(mtx->sem.wq.missed_wakeups, 1) << "a mutex taken twice";
	mtx->sem.wq.missed_wakeups = 0;
	return 0;
}

// The unlock is inline; with nobody ever waiting, it never wakes anyone.
void waitq_wakeup(waitq_t *, wakeup_mode_t)
{
	ADD_FAILURE() << "a mutex with a waiter";
}

size_t slab_reclaim(unsigned int)
{
	return 0;
}

as_t *AS_KERNEL;

void page_arch_init()
{
	page_mapping_operations = &ht_mapping_operations;
}

namespace
{

constexpr uintptr_t P = PAGE_SIZE;

class PageHash : public testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		as_operations = &as_ht_operations;
		page_init();
		(void)page_table_create(FLAG_AS_KERNEL);
		// The table's chains stay for the whole run.
		base_ = host_heap_live();
	}

	void SetUp() override
	{
		for (as_t *as : {&a_, &b_, &kernel_})
			mutex_initialize(&as->lock, MUTEX_PASSIVE);
		AS_KERNEL = &kernel_;
	}

	void TearDown() override
	{
		// Whatever a test left goes, so that the heap's count shows every entry freed.
		for (as_t *as : {&a_, &b_, &kernel_}) {
			sysarg_t key[PAGE_HT_KEYS] = {reinterpret_cast<uintptr_t>(as), 0};
			hash_table_remove(&page_ht, key, 1);
		}
		EXPECT_EQ(host_heap_live(), base_);
	}

	pte_t *find(as_t *as, uintptr_t page)
	{
		page_table_lock(as, true);
		pte_t *pte = page_mapping_find(as, page);
		page_table_unlock(as, true);
		return pte;
	}

	void insert(as_t *as, uintptr_t page, uintptr_t frame, unsigned flags)
	{
		page_table_lock(as, true);
		page_mapping_insert(as, page, frame, flags);
		page_table_unlock(as, true);
	}

	void remove(as_t *as, uintptr_t page)
	{
		page_table_lock(as, true);
		page_mapping_remove(as, page);
		page_table_unlock(as, true);
	}

	as_t a_{}, b_{}, kernel_{};
	static long base_;
};

long PageHash::base_;

TEST_F(PageHash, AnEntryRecordsItsPageFrameAndFlags)
{
	insert(
	    &a_, 5 * P + 123, 0x10004000 + 77, PAGE_USER | PAGE_READ | PAGE_WRITE | PAGE_CACHEABLE);
	pte_t *pte = find(&a_, 5 * P + 4000);
	ASSERT_NE(pte, nullptr);
	EXPECT_EQ(pte->as, &a_);
	EXPECT_EQ(pte->page, 5 * P);
	EXPECT_EQ(PTE_GET_FRAME(pte), 0x10004000u);
	EXPECT_TRUE(PTE_PRESENT(pte));
	EXPECT_TRUE(PTE_WRITABLE(pte));
	EXPECT_FALSE(PTE_EXECUTABLE(pte));
	EXPECT_FALSE(pte->kernel);
	EXPECT_TRUE(pte->cacheable);
	EXPECT_FALSE(pte->accessed || pte->dirty || pte->global);

	insert(&a_, 6 * P, 0x10006000, PAGE_EXEC | PAGE_GLOBAL | PAGE_NOT_PRESENT);
	pte = find(&a_, 6 * P);
	ASSERT_NE(pte, nullptr);
	EXPECT_TRUE(pte->kernel);
	EXPECT_TRUE(PTE_EXECUTABLE(pte));
	EXPECT_TRUE(pte->global);
	EXPECT_FALSE(PTE_PRESENT(pte));
	EXPECT_FALSE(pte->cacheable);
}

TEST_F(PageHash, AnExistingMappingIsKept)
{
	insert(&a_, 3 * P, 0x10000000, PAGE_USER | PAGE_WRITE);
	insert(&a_, 3 * P, 0x20000000, PAGE_USER);
	pte_t *pte = find(&a_, 3 * P);
	ASSERT_NE(pte, nullptr);
	EXPECT_EQ(PTE_GET_FRAME(pte), 0x10000000u);
	EXPECT_TRUE(PTE_WRITABLE(pte));
	EXPECT_EQ(host_heap_live(), base_ + 1);
}

TEST_F(PageHash, TwoSpacesHaveTheirOwnEntriesForOnePage)
{
	insert(&a_, 9 * P, 0x10000000, PAGE_USER);
	insert(&b_, 9 * P, 0x10002000, PAGE_USER);
	EXPECT_EQ(PTE_GET_FRAME(find(&a_, 9 * P)), 0x10000000u);
	EXPECT_EQ(PTE_GET_FRAME(find(&b_, 9 * P)), 0x10002000u);
	remove(&a_, 9 * P);
	EXPECT_EQ(find(&a_, 9 * P), nullptr);
	ASSERT_NE(find(&b_, 9 * P), nullptr);
	EXPECT_EQ(PTE_GET_FRAME(find(&b_, 9 * P)), 0x10002000u);
}

TEST_F(PageHash, RemovingAnUnmappedPageIsHarmless)
{
	EXPECT_EQ(find(&a_, 2 * P), nullptr);
	remove(&a_, 2 * P);
	insert(&a_, 2 * P, 0x10000000, PAGE_USER);
	remove(&a_, 2 * P);
	remove(&a_, 2 * P);
	EXPECT_EQ(find(&a_, 2 * P), nullptr);
	EXPECT_EQ(host_heap_live(), base_);
}

TEST_F(PageHash, ManyPagesOfManySpacesStayApart)
{
	// Far more entries than chains, colliding in every way the hash allows.
	as_t spaces[3] = {};
	for (as_t &s : spaces)
		mutex_initialize(&s.lock, MUTEX_PASSIVE);
	for (size_t i = 0; i < 3 * PAGE_HT_ENTRIES; i++)
		for (size_t k = 0; k < 3; k++)
			insert(&spaces[k], i * P, (k * 0x100000 + i) * P, PAGE_USER);
	for (size_t i = 0; i < 3 * PAGE_HT_ENTRIES; i += 97)
		for (size_t k = 0; k < 3; k++)
			ASSERT_EQ(PTE_GET_FRAME(find(&spaces[k], i * P)), (k * 0x100000 + i) * P);
	for (as_t &s : spaces) {
		sysarg_t key[PAGE_HT_KEYS] = {reinterpret_cast<uintptr_t>(&s), 0};
		hash_table_remove(&page_ht, key, 1);
	}
}

TEST_F(PageHash, MapStructureMapsTheTouchedPages)
{
	struct Row {
		uintptr_t addr;
		size_t size;
		size_t pages;
	} rows[] = {
	    {10 * P + P / 2, 1, 1}, {20 * P + P - 1, 2, 2}, {30 * P, P, 1}, {40 * P, P + 1, 2}};
	for (const Row &r : rows) {
		page_table_lock(&kernel_, true);
		map_structure(r.addr, r.size);
		page_table_unlock(&kernel_, true);
		uintptr_t first = r.addr & ~(P - 1);
		for (size_t i = 0; i < r.pages; i++) {
			pte_t *pte = find(&kernel_, first + i * P);
			ASSERT_NE(pte, nullptr) << std::hex << r.addr;
			EXPECT_EQ(PTE_GET_FRAME(pte), first + i * P);
			EXPECT_TRUE(pte->kernel);
			EXPECT_TRUE(PTE_WRITABLE(pte));
			EXPECT_FALSE(pte->cacheable);
		}
		EXPECT_EQ(find(&kernel_, first + r.pages * P), nullptr);
		EXPECT_EQ(find(&kernel_, first - P), nullptr);
	}
}

// The insert waits a shortage out instead of failing, so it asks for memory that injected
// failures leave alone: with every such request failing it would never end.
TEST_F(PageHash, AnInsertAsksForMemoryNoInjectedFailureRefuses)
{
	long before = host_heap_refusable();
	long live = host_heap_live();
	for (uintptr_t page = 0; page < 4 * PAGE_SIZE; page += PAGE_SIZE)
		insert(&a_, 0x40000000 + page, 0x1000000 + page, PAGE_USER | PAGE_WRITE);
	EXPECT_EQ(host_heap_live(), live + 4);
	EXPECT_EQ(host_heap_refusable(), before);
}

TEST_F(PageHash, MappingWithoutTheLockIsAnAssertion)
{
	EXPECT_DEATH(page_mapping_insert(&a_, 0, 0, 0), "page_table_locked\\(as\\)");
	EXPECT_DEATH((void)page_mapping_find(&a_, 0), "page_table_locked\\(as\\)");
	// The address space's mutex alone is not the page table's lock.
	mutex_lock(&a_.lock);
	EXPECT_DEATH(page_mapping_remove(&a_, 0), "page_table_locked\\(as\\)");
	mutex_unlock(&a_.lock);
}

} // namespace
