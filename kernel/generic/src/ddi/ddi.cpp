// The device-driver interface: the table of physical memory areas, their mapping into tasks,
// I/O space and device numbers.
#include <ddi/ddi.h>
#include <abi/ddi.h>
#include <abi/errno.h>
#include <adt/btree.h>
#include <arch/mm/frame.h>
#include <atomic.h>
#include <debug.h>
#include <macros.h>
#include <mm/as.h>
#include <mm/frame.h>
#include <mm/page.h>
#include <proc/task.h>
#include <security/cap.h>
#include <synch/mutex.h>
#include <syscall/copy.h>
#include <the.h>

static btree_t parea_btree;
static mutex_t parea_lock;
static atomic_t last;

static sysarg_t errno_result(int rc)
{
	return static_cast<sysarg_t>(static_cast<int64_t>(rc));
}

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

sysarg_t sys_device_assign_devno()
{
	return static_cast<sysarg_t>(device_assign_devno());
}

namespace {

// What the zones say of a frame range, and which checks follow.
enum class phys_kind_t { DEVICE, FIRMWARE, RESERVED, AVAILABLE, STRADDLING };

phys_kind_t phys_classify(pfn_t pfn, size_t count)
{
	irq_spinlock_lock(&zones.lock, true);
	phys_kind_t kind = phys_kind_t::DEVICE;
	size_t znum = find_zone(pfn, count, 0);
	if (znum != static_cast<size_t>(-1)) {
		zone_flags_t flags = zones.info[znum].flags;
		if (flags & ZONE_FIRMWARE)
			kind = phys_kind_t::FIRMWARE;
		else if (flags & ZONE_RESERVED)
			kind = phys_kind_t::RESERVED;
		else
			kind = phys_kind_t::AVAILABLE;
	} else {
		// Outside every zone only if it touches none of the allocator's memory: a range
		// that reaches into an available zone would map the kernel's frames.
		for (size_t i = 0; i < zones.count; i++) {
			const zone_t *z = &zones.info[i];
			if (zone_flags_available(z->flags) && pfn < z->base + z->count &&
			    z->base < pfn + count) {
				kind = phys_kind_t::STRADDLING;
				break;
			}
		}
	}
	irq_spinlock_unlock(&zones.lock, true);
	return kind;
}

int physmem_map(uintptr_t pf, uintptr_t vp, size_t pages, unsigned flags)
{
	ASSERT(TASK);

	if (pages > (UINTPTR_MAX >> FRAME_WIDTH) || pf > UINTPTR_MAX - FRAMES2SIZE(pages))
		return ENOMEM;

	bool priv = (cap_get(TASK) & CAP_MEM_MANAGER) != 0;

	switch (phys_classify(ADDR2PFN(pf), pages)) {
	case phys_kind_t::DEVICE:
	case phys_kind_t::FIRMWARE:
		if (!priv)
			return EPERM;
		break;
	case phys_kind_t::RESERVED:
		return ENOENT;
	case phys_kind_t::STRADDLING:
		return EPERM;
	case phys_kind_t::AVAILABLE: {
		mutex_lock(&parea_lock);
		parea_t *parea = static_cast<parea_t *>(btree_search(&parea_btree, pf, nullptr));
		bool found = parea && parea->frames >= pages;
		bool unpriv = found && parea->unpriv;
		mutex_unlock(&parea_lock);
		if (!found)
			return ENOENT;
		if (!priv) {
			if (!unpriv)
				return EPERM;
			// What every task may see, no task may change.
			flags &= ~(AS_AREA_WRITE | AS_AREA_EXEC);
		}
		break;
	}
	}

	mem_backend_data_t backend_data;
	backend_data.base = pf;
	backend_data.frames = pages;
	if (!as_area_create(TASK->as, flags, FRAMES2SIZE(pages), vp, AS_AREA_ATTR_NONE,
	        &phys_backend, &backend_data))
		return ENOMEM;
	return EOK;
}

int iospace_enable(uint64_t id, uintptr_t ioaddr, size_t size)
{
	if (!(cap_get(TASK) & CAP_IO_MANAGER))
		return EPERM;

	irq_spinlock_lock(&tasks_lock, true);
	task_t *task = task_find_by_id(id);
	uint32_t context = TASK ? TASK->context : 0;
	if (!task || task->context != context) {
		irq_spinlock_unlock(&tasks_lock, true);
		return ENOENT;
	}
	irq_spinlock_exchange(&tasks_lock, &task->lock);
	int rc = ddi_iospace_enable_arch(task, ioaddr, size);
	irq_spinlock_unlock(&task->lock, true);
	return rc;
}

}  // namespace

sysarg_t sys_physmem_map(uintptr_t phys_base, uintptr_t virt_base, size_t pages, unsigned flags)
{
	return errno_result(physmem_map(ALIGN_DOWN(phys_base, FRAME_SIZE),
	    ALIGN_DOWN(virt_base, PAGE_SIZE), pages, flags));
}

sysarg_t sys_iospace_enable(const void *uspace_io_arg)
{
	ddi_ioarg_t arg;
	int rc = copy_from_uspace(&arg, uspace_io_arg, sizeof(arg));
	if (rc != EOK)
		return errno_result(rc);
	return errno_result(iospace_enable(arg.task_id, arg.ioaddr, arg.size));
}
