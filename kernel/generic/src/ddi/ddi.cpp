// The table of physical memory areas and the device-number allocator.
#include <ddi/ddi.h>
#include <adt/btree.h>
#include <atomic.h>
#include <debug.h>
#include <arch/mm/frame.h>
#include <synch/mutex.h>

static btree_t parea_btree;
static mutex_t parea_lock;
static atomic_t last;

void ddi_init()
{
	btree_create(&parea_btree);
	mutex_initialize(&parea_lock, MUTEX_PASSIVE);
}

void ddi_parea_register(parea_t *parea)
{
	// ddi_init comes earlier in the boot than any driver that publishes an area.
	ASSERT(parea_btree.root != nullptr);
	mutex_lock(&parea_lock);
	// A second area at the same base is refused by the tree itself.
	btree_insert(&parea_btree, parea->pbase, parea, nullptr);
	mutex_unlock(&parea_lock);
}

parea_t *ddi_parea_find(uint64_t pbase)
{
	mutex_lock(&parea_lock);
	parea_t *parea = static_cast<parea_t *>(btree_search(&parea_btree, pbase, nullptr));
	mutex_unlock(&parea_lock);
	return parea;
}

devno_t device_assign_devno()
{
	devno_t devno = static_cast<devno_t>(atomic_postinc(&last));
	ASSERT(devno >= 0);
	return devno;
}

bool ddi_parea_covers(uint64_t pa, size_t size, bool privileged)
{
	bool found = false;
	mutex_lock(&parea_lock);
	// Areas are few: a walk of the leaves is enough.
	for (link_t *cur = parea_btree.leaf_head.next; cur != &parea_btree.leaf_head && !found;
	     cur = cur->next) {
		btree_node_t *leaf = list_get_instance(cur, btree_node_t, leaf_link);
		for (uint64_t i = 0; i < leaf->keys && !found; i++) {
			parea_t *parea = static_cast<parea_t *>(leaf->value[i]);
			uint64_t end = parea->pbase + parea->frames * FRAME_SIZE;
			found = (privileged || parea->unpriv) && pa >= parea->pbase && pa < end &&
			    size <= end - pa;
		}
	}
	mutex_unlock(&parea_lock);
	return found;
}
