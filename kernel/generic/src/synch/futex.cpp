// Futexes: the global table keyed by physical address, each task's references to the futexes
// it touched, and the two system calls.
#include <synch/futex.h>
#include <abi/errno.h>
#include <adt/btree.h>
#include <adt/hash_table.h>
#include <arch/mm/frame.h>
#include <debug.h>
#include <macros.h>
#include <mm/as.h>
#include <mm/frame.h>
#include <mm/page.h>
#include <mm/slab.h>
#include <proc/task.h>
#include <synch/mutex.h>
#include <the.h>

#include <genarch/mm/page_ht.h>

namespace {

constexpr int32_t MISSED_WAKEUPS_MAX = 0x7fffffff;

hash_table_t futex_ht;
// Guards futex_ht and every futex's refcount.
mutex_t futex_ht_lock;

size_t futex_ht_hash(sysarg_t key[])
{
	return key[0] & (FUTEX_HT_SIZE - 1);
}

bool futex_ht_compare(sysarg_t key[], size_t keys, link_t *item)
{
	ASSERT(keys == 1);
	return list_get_instance(item, futex_t, ht_link)->paddr == key[0];
}

void futex_ht_remove_callback(link_t *item)
{
	futex_t *futex = list_get_instance(item, futex_t, ht_link);
	if (futex->pinned)
		frame_free(ALIGN_DOWN(futex->paddr, FRAME_SIZE));
	free(futex);
}

hash_table_operations_t futex_ht_ops = {
    futex_ht_hash,
    futex_ht_compare,
    futex_ht_remove_callback,
};

// Takes a reference on an allocated frame, so that it cannot be reused while a futex is named
// by it. Frames outside the allocator (device memory, published buffers' inner frames) are
// never freed by an unmapping and need none.
bool frame_pin(pfn_t pfn)
{
	bool pinned = false;
	irq_spinlock_lock(&zones.lock, true);
	size_t znum = find_zone(pfn, 1, 0);
	if (znum != static_cast<size_t>(-1) && zone_flags_available(zones.info[znum].flags)) {
		frame_t *frame = &zones.info[znum].frames[pfn - zones.info[znum].base];
		if (frame->refcount > 0) {
			frame->refcount++;
			pinned = true;
		}
	}
	irq_spinlock_unlock(&zones.lock, true);
	return pinned;
}

// The physical address behind a user address whose page is mapped now; the kernel does not
// fault it in. The frame is pinned under the page-table lock, before an unmapping can free it.
int futex_translate(uintptr_t uaddr, uint64_t *paddr, bool *pinned)
{
	page_table_lock(AS, true);
	pte_t *pte = page_mapping_find(AS, ALIGN_DOWN(uaddr, PAGE_SIZE));
	if (!PTE_VALID(pte) || !PTE_PRESENT(pte)) {
		page_table_unlock(AS, true);
		return ENOENT;
	}
	uintptr_t frame = PTE_GET_FRAME(pte);
	*pinned = frame_pin(ADDR2PFN(frame));
	*paddr = frame + (uaddr & (PAGE_SIZE - 1));
	page_table_unlock(AS, true);
	return EOK;
}

// The futex of a user address, or the error to answer.
int futex_of(uintptr_t uaddr, futex_t **futex)
{
	uint64_t paddr;
	bool pinned;
	int rc = futex_translate(uaddr, &paddr, &pinned);
	if (rc != EOK)
		return rc;
	*futex = futex_find(paddr, pinned);
	return *futex ? EOK : ENOMEM;
}

}  // namespace

void futex_init()
{
	mutex_initialize(&futex_ht_lock, MUTEX_PASSIVE);
	hash_table_create(&futex_ht, FUTEX_HT_SIZE, 1, &futex_ht_ops);
}

futex_t *futex_find(uint64_t paddr, bool pin)
{
	sysarg_t key = paddr;
	futex_t *futex = nullptr;

	mutex_lock(&futex_ht_lock);
	link_t *item = hash_table_find(&futex_ht, &key);
	if (item) {
		futex = list_get_instance(item, futex_t, ht_link);
		mutex_lock(&TASK->futexes_lock);
		btree_node_t *leaf;
		if (!btree_search(&TASK->futexes, paddr, &leaf)) {
			if (TASK->futexes_count < FUTEX_TASK_MAX) {
				futex->refcount++;
				btree_insert(&TASK->futexes, paddr, futex, leaf);
				TASK->futexes_count++;
			} else {
				futex = nullptr;
			}
		}
		mutex_unlock(&TASK->futexes_lock);
		// A futex made while its frame could not be pinned takes this reference instead.
		if (futex && pin && !futex->pinned) {
			futex->pinned = true;
			pin = false;
		}
	} else {
		mutex_lock(&TASK->futexes_lock);
		bool room = TASK->futexes_count < FUTEX_TASK_MAX;
		mutex_unlock(&TASK->futexes_lock);
		if (room) {
			futex = static_cast<futex_t *>(malloc(sizeof(futex_t), 0));
			futex->paddr = paddr;
			waitq_initialize(&futex->wq);
			link_initialize(&futex->ht_link);
			futex->refcount = 1;
			futex->pinned = pin;
			pin = false;
			hash_table_insert(&futex_ht, &key, &futex->ht_link);

			mutex_lock(&TASK->futexes_lock);
			btree_insert(&TASK->futexes, paddr, futex, nullptr);
			TASK->futexes_count++;
			mutex_unlock(&TASK->futexes_lock);
		}
	}
	mutex_unlock(&futex_ht_lock);

	if (pin)
		frame_free(ALIGN_DOWN(paddr, FRAME_SIZE));
	return futex;
}

void futex_cleanup()
{
	mutex_lock(&futex_ht_lock);
	mutex_lock(&TASK->futexes_lock);

	for (btree_node_t *leaf : btree_leaves(&TASK->futexes)) {
		for (uint64_t i = 0; i < leaf->keys; i++) {
			futex_t *futex = static_cast<futex_t *>(leaf->value[i]);
			ASSERT(futex->refcount > 0);
			if (--futex->refcount == 0) {
				sysarg_t key = futex->paddr;
				hash_table_remove(&futex_ht, &key, 1);
			}
		}
	}
	// The tree goes with the task; its futexes are no longer referenced from it.
	TASK->futexes_count = 0;

	mutex_unlock(&TASK->futexes_lock);
	mutex_unlock(&futex_ht_lock);
}

sysarg_t sys_futex_sleep(uintptr_t uaddr)
{
	futex_t *futex;
	int rc = futex_of(uaddr, &futex);
	if (rc != EOK)
		return static_cast<sysarg_t>(static_cast<int64_t>(rc));
	// The task's reference keeps the futex while its thread sleeps on it.
	return static_cast<sysarg_t>(
	    waitq_sleep_timeout(&futex->wq, SYNCH_NO_TIMEOUT, SYNCH_FLAGS_INTERRUPTIBLE));
}

sysarg_t sys_futex_wakeup(uintptr_t uaddr)
{
	futex_t *futex;
	int rc = futex_of(uaddr, &futex);
	if (rc != EOK)
		return static_cast<sysarg_t>(static_cast<int64_t>(rc));

	// Wake-ups that find nobody are remembered, but their count stops at its largest value
	// instead of turning negative.
	irq_spinlock_lock(&futex->wq.lock, true);
	if (!list_empty(&futex->wq.sleepers) || futex->wq.missed_wakeups < MISSED_WAKEUPS_MAX)
		_waitq_wakeup_unsafe(&futex->wq, WAKEUP_FIRST);
	irq_spinlock_unlock(&futex->wq.lock, true);
	return EOK;
}
