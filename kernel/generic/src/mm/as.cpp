// Address spaces and areas: creation, resizing, re-flagging, destruction and sharing of areas,
// the page-fault entry point and the switch between address spaces.
#include <abi/errno.h>
#include <arch/asm.h>
#include <arch/istate.h>
#include <arch/mm/page.h>
#include <debug.h>
#include <genarch/mm/page_ht.h>
#include <lib/memfnc.h>
#include <macros.h>
#include <mm/as.h>
#include <mm/frame.h>
#include <mm/page.h>
#include <mm/slab.h>
#include <mm/tlb.h>
#include <print.h>
#include <proc/thread.h>
#include <syscall/copy.h>
#include <the.h>

as_t *AS_KERNEL = nullptr;
slab_cache_t *as_slab;

// Address spaces whose last reference went where they cannot be torn down (the scheduler).
SPINLOCK_STATIC_INITIALIZE(reap_lock);
static link_t reap_head = {&reap_head, &reap_head};

// One unmapping batch: mappings removed, then the TLB and the TSB cleared, then the frames freed.
constexpr size_t UNMAP_BATCH = 64;

static int as_constructor(void *obj, unsigned int flags)
{
	as_t *as = static_cast<as_t *>(obj);
	link_initialize(&as->inactive_as_with_asid_link);
	link_initialize(&as->reap_link);
	mutex_initialize(&as->lock, MUTEX_PASSIVE);
	return as_constructor_arch(as, flags);
}

static size_t as_destructor(void *obj)
{
	return as_destructor_arch(static_cast<as_t *>(obj));
}

void as_init()
{
	as_arch_init();
	// Page-aligned records: the page hash ORs the record's address into the page number, and
	// with its low bits clear one space's pages spread over every chain.
	as_slab = slab_cache_create("as_slab", sizeof(as_t), PAGE_SIZE, as_constructor,
	    as_destructor, SLAB_CACHE_MAGDEFERRED);
	AS_KERNEL = as_create(FLAG_AS_KERNEL);
	if (!AS_KERNEL)
		panic("Cannot create kernel address space.");
	// Never released, so never destroyed.
	as_hold(AS_KERNEL);
}

as_t *as_create(unsigned flags)
{
	if (!(flags & FLAG_AS_KERNEL))
		as_reap();
	as_t *as = static_cast<as_t *>(slab_alloc(as_slab, 0));
	(void) as_create_arch(as, 0);
	btree_create(&as->as_area_btree);
	as->asid = (flags & FLAG_AS_KERNEL) ? ASID_KERNEL : ASID_INVALID;
	atomic_set(&as->refcount, 0);
	as->cpu_refcount = 0;
	(void) page_table_create(flags);
	return as;
}

void as_hold(as_t *as)
{
	atomic_inc(&as->refcount);
}

void as_release(as_t *as)
{
	if (atomic_predec(&as->refcount) != 0)
		return;
	// With interrupts off this is the scheduler's path, which must not take mutexes or sleep:
	// the destruction waits for the next release or creation in thread context.
	if (interrupts_disabled()) {
		spinlock_lock(&reap_lock);
		list_append(&as->reap_link, &reap_head);
		spinlock_unlock(&reap_lock);
		return;
	}
	as_destroy(as);
	as_reap();
}

void as_reap()
{
	for (;;) {
		ipl_t ipl = interrupts_disable();
		spinlock_lock(&reap_lock);
		as_t *as = nullptr;
		if (!list_empty(&reap_head)) {
			as = list_get_instance(reap_head.next, as_t, reap_link);
			list_remove(&as->reap_link);
		}
		spinlock_unlock(&reap_lock);
		interrupts_restore(ipl);
		if (!as)
			return;
		as_destroy(as);
	}
}

// The ASID of the space as it is now, and the TLB entries of the pages in that context.
static void invalidate_range(as_t *as, uintptr_t page, size_t count)
{
	ipl_t ipl = interrupts_disable();
	spinlock_lock(&asidlock);
	if (as->asid != ASID_INVALID)
		tlb_invalidate_pages(as->asid, page, count);
	spinlock_unlock(&asidlock);
	interrupts_restore(ipl);
	tsb_invalidate(as, page, count);
}

namespace {

// Pages being unmapped from an area with the page table locked: each mapping goes at once, the
// frames only after the TLB and the TSB have forgotten them.
struct unmap_batch {
	as_area_t *area;
	uintptr_t page[UNMAP_BATCH];
	uintptr_t frame[UNMAP_BATCH];
	size_t count = 0;

	explicit unmap_batch(as_area_t *a) : area(a) {}

	void add(uintptr_t pg)
	{
		pte_t *pte = page_mapping_find(area->as, pg);
		ASSERT(pte);
		ASSERT(PTE_PRESENT(pte));
		page[count] = pg;
		frame[count] = PTE_GET_FRAME(pte);
		count++;
		page_mapping_remove(area->as, pg);
		if (count == UNMAP_BATCH)
			flush();
	}

	void flush()
	{
		if (count == 0)
			return;
		invalidate_range(area->as, page[0], (page[count - 1] - page[0]) / PAGE_SIZE + 1);
		if (area->backend && area->backend->frame_free) {
			for (size_t i = 0; i < count; i++)
				area->backend->frame_free(area, page[i], frame[i]);
		}
		count = 0;
	}
};

// Last address of count pages from addr, or false when the range wraps past the top.
bool range_last(uintptr_t addr, size_t count, uintptr_t &last)
{
	if (count == 0 || count > (UINTPTR_MAX - addr) / PAGE_SIZE + 1)
		return false;
	last = addr + count * PAGE_SIZE - 1;
	return true;
}

uintptr_t area_last(const as_area_t *area)
{
	return area->base + area->pages * PAGE_SIZE - 1;
}

bool ranges_overlap(uintptr_t a, uintptr_t a_last, uintptr_t b, uintptr_t b_last)
{
	return a <= b_last && b <= a_last;
}

as_area_t *area_of(btree_node_t *leaf, size_t i)
{
	return static_cast<as_area_t *>(leaf->value[i]);
}

}  // namespace

as_area_t *find_area_and_lock(as_t *as, uintptr_t va)
{
	ASSERT(mutex_locked(&as->lock));

	btree_node_t *leaf;
	as_area_t *area = static_cast<as_area_t *>(btree_search(&as->as_area_btree, va, &leaf));
	if (area) {
		mutex_lock(&area->lock);
		return area;
	}

	for (size_t i = 0; i < leaf->keys; i++) {
		area = area_of(leaf, i);
		mutex_lock(&area->lock);
		if (area->base <= va && va <= area_last(area))
			return area;
		mutex_unlock(&area->lock);
	}

	btree_node_t *lnode = btree_leaf_node_left_neighbour(&as->as_area_btree, leaf);
	if (lnode && lnode->keys) {
		area = area_of(lnode, lnode->keys - 1);
		mutex_lock(&area->lock);
		if (area->base <= va && va <= area_last(area))
			return area;
		mutex_unlock(&area->lock);
	}
	return nullptr;
}

bool check_area_conflicts(as_t *as, uintptr_t addr, size_t count, as_area_t *avoid)
{
	ASSERT((addr % PAGE_SIZE) == 0);
	ASSERT(mutex_locked(&as->lock));

	uintptr_t last;
	if (!range_last(addr, count, last))
		return false;
	// The first page stays unmapped, so that null pointers fault.
	if (addr < PAGE_SIZE)
		return false;
	// Neither end nor anything between may lie in the hole of unimplemented addresses.
	if (ranges_overlap(addr, last, VA_HOLE_START, VA_HOLE_END - 1))
		return false;

	btree_node_t *leaf;
	as_area_t *area = static_cast<as_area_t *>(btree_search(&as->as_area_btree, addr, &leaf));
	if (area && area != avoid)
		return false;

	auto conflicts = [&](as_area_t *a) {
		if (a == avoid)
			return false;
		mutex_lock(&a->lock);
		bool hit = ranges_overlap(addr, last, a->base, area_last(a));
		mutex_unlock(&a->lock);
		return hit;
	};

	btree_node_t *node = btree_leaf_node_left_neighbour(&as->as_area_btree, leaf);
	if (node && node->keys && conflicts(area_of(node, node->keys - 1)))
		return false;
	node = btree_leaf_node_right_neighbour(&as->as_area_btree, leaf);
	if (node && node->keys && conflicts(area_of(node, 0)))
		return false;
	for (size_t i = 0; i < leaf->keys; i++) {
		if (conflicts(area_of(leaf, i)))
			return false;
	}
	return true;
}

as_area_t *as_area_create(as_t *as, unsigned flags, size_t size, uintptr_t base, unsigned attrs,
    mem_backend_t *backend, mem_backend_data_t *backend_data)
{
	if (base % PAGE_SIZE)
		return nullptr;
	if (size == 0)
		return nullptr;
	// No area is writable and executable at once.
	if ((flags & AS_AREA_EXEC) && (flags & AS_AREA_WRITE))
		return nullptr;

	size_t pages = SIZE2FRAMES(size);
	mutex_lock(&as->lock);
	if (!check_area_conflicts(as, base, pages, nullptr)) {
		mutex_unlock(&as->lock);
		return nullptr;
	}

	as_area_t *area = static_cast<as_area_t *>(malloc(sizeof(as_area_t), 0));
	mutex_initialize(&area->lock, MUTEX_PASSIVE);
	area->as = as;
	area->flags = flags;
	area->attributes = attrs;
	area->pages = pages;
	area->resident = 0;
	area->base = base;
	area->sh_info = nullptr;
	area->backend = backend;
	if (backend_data)
		area->backend_data = *backend_data;
	else
		memsetb(&area->backend_data, sizeof(area->backend_data), 0);
	btree_create(&area->used_space);
	btree_insert(&as->as_area_btree, base, area, nullptr);
	mutex_unlock(&as->lock);
	return area;
}

// The area containing address with both mutexes taken, or null with neither; partial areas are
// being set up or torn down and count as absent.
static as_area_t *find_whole_area(as_t *as, uintptr_t address)
{
	mutex_lock(&as->lock);
	as_area_t *area = find_area_and_lock(as, address);
	if (area && (area->attributes & AS_AREA_ATTR_PARTIAL)) {
		mutex_unlock(&area->lock);
		area = nullptr;
	}
	if (!area)
		mutex_unlock(&as->lock);
	return area;
}

static void unlock_both(as_t *as, as_area_t *area)
{
	mutex_unlock(&area->lock);
	mutex_unlock(&as->lock);
}

int as_area_resize(as_t *as, uintptr_t address, size_t size, unsigned)
{
	as_area_t *area = find_whole_area(as, address);
	if (!area)
		return ENOENT;

	if (area->backend == &phys_backend || area->backend == &elf_backend || area->sh_info) {
		unlock_both(as, area);
		return ENOTSUP;
	}

	// The new size counts from the base; it must neither be zero nor wrap.
	size_t offset = address - area->base;
	if (size > UINTPTR_MAX - offset) {
		unlock_both(as, area);
		return EADDRNOTAVAIL;
	}
	size_t new_size = offset + size;
	if (new_size == 0) {
		unlock_both(as, area);
		return EPERM;
	}
	size_t pages = SIZE2FRAMES(new_size);

	if (pages < area->pages) {
		uintptr_t start_free = area->base + pages * PAGE_SIZE;
		page_table_lock(as, false);
		unmap_batch batch(area);
		// Walk the used space from its top down, taking off what lies above the new end.
		for (;;) {
			ASSERT(!list_empty(&area->used_space.leaf_head));
			btree_node_t *leaf = list_get_instance(area->used_space.leaf_head.prev,
			    btree_node_t, leaf_link);
			if (leaf->keys == 0)
				break;
			uintptr_t b = leaf->key[leaf->keys - 1];
			size_t c = reinterpret_cast<size_t>(leaf->value[leaf->keys - 1]);
			uintptr_t last = b + c * PAGE_SIZE - 1;
			if (last < start_free)
				break;
			uintptr_t from = b < start_free ? start_free : b;
			size_t n = (last - from) / PAGE_SIZE + 1;
			// Highest pages first would reverse the batch; collect them in address
			// order.
			if (!used_space_remove(area, from, n))
				panic("Cannot remove used space.");
			for (size_t i = 0; i < n; i++)
				batch.add(from + i * PAGE_SIZE);
			batch.flush();
			if (b < start_free)
				break;
		}
		batch.flush();
		page_table_unlock(as, false);
	} else if (!check_area_conflicts(as, area->base, pages, area)) {
		unlock_both(as, area);
		return EADDRNOTAVAIL;
	}

	area->pages = pages;
	unlock_both(as, area);
	return EOK;
}

// Every used page of the area in interval order.
template <typename F>
static void for_each_used_page(as_area_t *area, F f)
{
	for (btree_node_t *leaf : btree_leaves(&area->used_space)) {
		for (size_t i = 0; i < leaf->keys; i++) {
			uintptr_t b = leaf->key[i];
			size_t c = reinterpret_cast<size_t>(leaf->value[i]);
			for (size_t j = 0; j < c; j++)
				f(b + j * PAGE_SIZE);
		}
	}
}

unsigned as_area_get_flags(as_area_t *area)
{
	ASSERT(mutex_locked(&area->lock));
	unsigned f = PAGE_USER;
	if (area->flags & AS_AREA_READ)
		f |= PAGE_READ;
	if (area->flags & AS_AREA_WRITE)
		f |= PAGE_WRITE;
	if (area->flags & AS_AREA_EXEC)
		f |= PAGE_EXEC;
	if (area->flags & AS_AREA_CACHEABLE)
		f |= PAGE_CACHEABLE;
	return f;
}

int as_area_change_flags(as_t *as, unsigned flags, uintptr_t address)
{
	if ((flags & AS_AREA_EXEC) && (flags & AS_AREA_WRITE))
		return EPERM;

	as_area_t *area = find_whole_area(as, address);
	if (!area)
		return ENOENT;
	if (area->sh_info || area->backend != &anon_backend) {
		unlock_both(as, area);
		return ENOTSUP;
	}

	// Bounded batches: unmap a batch, change nothing yet, map it back under the new flags only
	// once every page is unmapped. The frames are remembered in the used-space order, and a
	// batch list keeps the heap requests small whatever the area's size.
	struct frame_chunk {
		frame_chunk *next;
		uintptr_t frame[UNMAP_BATCH * 8];
	};
	frame_chunk *first = nullptr, *tail = nullptr;
	size_t used = 0;

	page_table_lock(as, false);
	for_each_used_page(area, [&](uintptr_t page) {
		if (used % (UNMAP_BATCH * 8) == 0) {
			page_table_unlock(as, false);
			frame_chunk *c = static_cast<frame_chunk *>(malloc(sizeof(frame_chunk), 0));
			page_table_lock(as, false);
			c->next = nullptr;
			if (tail)
				tail->next = c;
			else
				first = c;
			tail = c;
		}
		pte_t *pte = page_mapping_find(as, page);
		ASSERT(pte);
		ASSERT(PTE_PRESENT(pte));
		tail->frame[used % (UNMAP_BATCH * 8)] = PTE_GET_FRAME(pte);
		used++;
		page_mapping_remove(as, page);
	});
	invalidate_range(as, area->base, area->pages);
	page_table_unlock(as, false);

	area->flags = flags;
	unsigned page_flags = as_area_get_flags(area);

	size_t i = 0;
	frame_chunk *c = first;
	for_each_used_page(area, [&](uintptr_t page) {
		page_table_lock(as, false);
		page_mapping_insert(as, page, c->frame[i % (UNMAP_BATCH * 8)], page_flags);
		page_table_unlock(as, false);
		if (++i % (UNMAP_BATCH * 8) == 0)
			c = c->next;
	});
	while (first) {
		frame_chunk *next = first->next;
		free(first);
		first = next;
	}

	unlock_both(as, area);
	return EOK;
}

// Unmaps every used page, releases the frames through the backend, and frees the record; the
// address-space mutex and the area's are held, the area is out of the tree already or goes now.
static void area_teardown(as_t *as, as_area_t *area)
{
	page_table_lock(as, false);
	unmap_batch batch(area);
	for_each_used_page(area, [&](uintptr_t page) { batch.add(page); });
	batch.flush();
	// Also whatever the TLB may still hold of pages never recorded.
	invalidate_range(as, area->base, area->pages);
	page_table_unlock(as, false);

	btree_destroy(&area->used_space);
	area->attributes |= AS_AREA_ATTR_PARTIAL;
	if (area->sh_info)
		sh_info_remove_reference(area->sh_info);
	mutex_unlock(&area->lock);
	btree_remove(&as->as_area_btree, area->base, nullptr);
	free(area);
}

int as_area_destroy(as_t *as, uintptr_t address)
{
	as_area_t *area = find_whole_area(as, address);
	if (!area)
		return ENOENT;
	area_teardown(as, area);
	mutex_unlock(&as->lock);
	return EOK;
}

void as_destroy(as_t *as)
{
	ASSERT(as != AS);
	ASSERT(atomic_get(&as->refcount) == 0);

	ipl_t ipl = interrupts_disable();
	spinlock_lock(&asidlock);
	asid_release(as);
	spinlock_unlock(&asidlock);
	interrupts_restore(ipl);

	// Partial areas too: nothing else refers to this space any more.
	mutex_lock(&as->lock);
	for (;;) {
		ASSERT(!list_empty(&as->as_area_btree.leaf_head));
		btree_node_t *leaf =
		    list_get_instance(as->as_area_btree.leaf_head.next, btree_node_t, leaf_link);
		if (leaf->keys == 0)
			break;
		as_area_t *area = area_of(leaf, 0);
		mutex_lock(&area->lock);
		area_teardown(as, area);
	}
	mutex_unlock(&as->lock);

	btree_destroy(&as->as_area_btree);
	page_table_destroy(nullptr);
	slab_free(as_slab, as);
}

int as_area_share(as_t *src_as, uintptr_t src_base, size_t acc_size, as_t *dst_as,
    uintptr_t dst_base, unsigned dst_flags_mask)
{
	as_area_t *src_area = find_whole_area(src_as, src_base);
	if (!src_area)
		return ENOENT;
	if (!src_area->backend || !src_area->backend->share) {
		unlock_both(src_as, src_area);
		return ENOTSUP;
	}

	size_t src_size = src_area->pages * PAGE_SIZE;
	unsigned src_flags = src_area->flags;
	mem_backend_t *src_backend = src_area->backend;
	mem_backend_data_t src_backend_data = src_area->backend_data;

	if (src_flags & AS_AREA_CACHEABLE)
		dst_flags_mask |= AS_AREA_CACHEABLE;
	if (src_size != acc_size || (src_flags & dst_flags_mask) != dst_flags_mask) {
		unlock_both(src_as, src_area);
		return EPERM;
	}

	share_info_t *sh_info = src_area->sh_info;
	if (!sh_info) {
		sh_info = static_cast<share_info_t *>(malloc(sizeof(share_info_t), 0));
		mutex_initialize(&sh_info->lock, MUTEX_PASSIVE);
		sh_info->refcount = 2;
		btree_create(&sh_info->pagemap);
		src_area->sh_info = sh_info;
		src_backend->share(src_area);
	} else {
		mutex_lock(&sh_info->lock);
		sh_info->refcount++;
		mutex_unlock(&sh_info->lock);
	}
	unlock_both(src_as, src_area);

	// Partial until the sharing record is attached: no fault may be served from it before.
	as_area_t *dst_area = as_area_create(dst_as, dst_flags_mask, src_size, dst_base,
	    AS_AREA_ATTR_PARTIAL, src_backend, &src_backend_data);
	if (!dst_area) {
		sh_info_remove_reference(sh_info);
		return ENOMEM;
	}

	mutex_lock(&dst_as->lock);
	mutex_lock(&dst_area->lock);
	dst_area->attributes &= ~AS_AREA_ATTR_PARTIAL;
	dst_area->sh_info = sh_info;
	mutex_unlock(&dst_area->lock);
	mutex_unlock(&dst_as->lock);
	return EOK;
}

void sh_info_remove_reference(share_info_t *sh_info)
{
	mutex_lock(&sh_info->lock);
	ASSERT(sh_info->refcount);
	bool dealloc = --sh_info->refcount == 0;
	if (dealloc) {
		for (btree_node_t *leaf : btree_leaves(&sh_info->pagemap)) {
			for (size_t i = 0; i < leaf->keys; i++)
				frame_free(reinterpret_cast<uintptr_t>(leaf->value[i]));
		}
	}
	mutex_unlock(&sh_info->lock);
	if (dealloc) {
		btree_destroy(&sh_info->pagemap);
		free(sh_info);
	}
}

bool as_area_check_access(as_area_t *area, pf_access_t access)
{
	ASSERT(mutex_locked(&area->lock));
	switch (access) {
	case PF_ACCESS_READ:
		// Writing and executing imply reading on this platform.
		return (area->flags & (AS_AREA_READ | AS_AREA_WRITE | AS_AREA_EXEC)) != 0;
	case PF_ACCESS_WRITE:
		return (area->flags & AS_AREA_WRITE) != 0;
	case PF_ACCESS_EXEC:
		return (area->flags & AS_AREA_EXEC) != 0;
	default:
		return false;
	}
}

size_t as_area_get_size(uintptr_t base)
{
	size_t size = 0;
	as_area_t *area = find_whole_area(AS, base);
	if (area) {
		size = area->pages * PAGE_SIZE;
		unlock_both(AS, area);
	}
	return size;
}

// A frame taken before the page table was locked, for the backend of the fault in progress.
// Guarded by the page-table lock, which the backends run under.
static uintptr_t fault_spare_frame;

uintptr_t as_fault_frame_alloc()
{
	uintptr_t frame = fault_spare_frame;
	if (frame) {
		fault_spare_frame = 0;
		return frame;
	}
	return frame_alloc(0, 0);
}

int as_page_fault(uintptr_t page, pf_access_t access, istate_t *istate)
{
	if (!THREAD || !AS)
		goto fault;
	{
		as_t *as = AS;
		mutex_lock(&as->lock);
		as_area_t *area = find_area_and_lock(as, page);
		if (!area || (area->attributes & AS_AREA_ATTR_PARTIAL) || !area->backend ||
		    !area->backend->page_fault) {
			if (area)
				mutex_unlock(&area->lock);
			mutex_unlock(&as->lock);
			goto fault;
		}

		// The frame first, while waiting for memory holds up no one's miss handling.
		uintptr_t spare = 0;
		if (area->backend != &phys_backend && as_area_check_access(area, access))
			spare = frame_alloc(0, 0);

		page_table_lock(as, false);
		pte_t *pte = page_mapping_find(as, page);
		if (pte && PTE_PRESENT(pte) && pte->readable &&
		    (access == PF_ACCESS_READ || (access == PF_ACCESS_WRITE && PTE_WRITABLE(pte)) ||
		        (access == PF_ACCESS_EXEC && PTE_EXECUTABLE(pte)))) {
			// Someone else resolved it meanwhile.
			page_table_unlock(as, false);
			if (spare)
				frame_free(spare);
			unlock_both(as, area);
			return AS_PF_OK;
		}

		fault_spare_frame = spare;
		int rc = area->backend->page_fault(area, page, access);
		if (fault_spare_frame) {
			frame_free(fault_spare_frame);
			fault_spare_frame = 0;
		}
		page_table_unlock(as, false);
		unlock_both(as, area);
		if (rc == AS_PF_OK)
			return AS_PF_OK;
	}

fault:
	if (THREAD && copy_failover(istate))
		return AS_PF_DEFER;
	return AS_PF_FAULT;
}

void as_switch(as_t *old_as, as_t *new_as)
{
	ASSERT(interrupts_disabled());
	spinlock_lock(&asidlock);

	// The bookkeeping of both first: an identifier taken from old_as on the way is not one its
	// platform half uses.
	asid_switch(old_as, new_as);
	if (old_as)
		as_deinstall_arch(old_as);
	as_install_arch(new_as);
	spinlock_unlock(&asidlock);
	AS = new_as;
}

uintptr_t as_get_unmapped_area(as_t *as, uintptr_t base, size_t size)
{
	if (size == 0)
		return 0;
	size_t pages = SIZE2FRAMES(size);
	uintptr_t ret = 0;

	mutex_lock(&as->lock);
	uintptr_t addr = ALIGN_UP(base, PAGE_SIZE);
	if (addr >= base && check_area_conflicts(as, addr, pages, nullptr)) {
		ret = addr;
	} else {
		for (btree_node_t *leaf : btree_leaves(&as->as_area_btree)) {
			for (size_t i = 0; i < leaf->keys && !ret; i++) {
				as_area_t *area = area_of(leaf, i);
				mutex_lock(&area->lock);
				uintptr_t last = area_last(area);
				mutex_unlock(&area->lock);
				if (last == UINTPTR_MAX)
					continue;
				uintptr_t end = ALIGN_UP(last + 1, PAGE_SIZE);
				if (end >= base && end != 0 &&
				    check_area_conflicts(as, end, pages, area))
					ret = end;
			}
			if (ret)
				break;
		}
	}
	mutex_unlock(&as->lock);
	return ret;
}

void as_get_area_info(as_t *as, as_area_info_t **obuf, size_t *osize)
{
	mutex_lock(&as->lock);
	size_t area_cnt = 0;
	for (btree_node_t *leaf : btree_leaves(&as->as_area_btree))
		area_cnt += leaf->keys;

	size_t isize = area_cnt * sizeof(as_area_info_t);
	// The count is the task's to raise: beyond what the heap hands out there is no record.
	if (isize > (size_t{1} << SLAB_MAX_MALLOC_W)) {
		mutex_unlock(&as->lock);
		*obuf = nullptr;
		*osize = 0;
		return;
	}
	as_area_info_t *info = static_cast<as_area_info_t *>(malloc(isize ? isize : 1, 0));
	// Zeroed: the padding reaches user space.
	memsetb(info, isize, 0);

	size_t area_idx = 0;
	for (btree_node_t *leaf : btree_leaves(&as->as_area_btree)) {
		for (size_t i = 0; i < leaf->keys; i++) {
			as_area_t *area = area_of(leaf, i);
			ASSERT(area_idx < area_cnt);
			mutex_lock(&area->lock);
			info[area_idx].start_addr = area->base;
			info[area_idx].size = FRAMES2SIZE(area->pages);
			info[area_idx].flags = area->flags;
			mutex_unlock(&area->lock);
			area_idx++;
		}
	}
	mutex_unlock(&as->lock);
	*obuf = info;
	*osize = isize;
}

void as_print(as_t *as)
{
	mutex_lock(&as->lock);
	for (btree_node_t *leaf : btree_leaves(&as->as_area_btree)) {
		for (size_t i = 0; i < leaf->keys; i++) {
			as_area_t *area = area_of(leaf, i);
			mutex_lock(&area->lock);
			printf("as_area: %p, base=%p, pages=%zu (%p - %p)\n",
			    static_cast<void *>(area), reinterpret_cast<void *>(area->base),
			    area->pages, reinterpret_cast<void *>(area->base),
			    reinterpret_cast<void *>(area->base + FRAMES2SIZE(area->pages)));
			mutex_unlock(&area->lock);
		}
	}
	mutex_unlock(&as->lock);
}

sysarg_t sys_as_area_create(uintptr_t address, size_t size, unsigned flags)
{
	if (as_area_create(AS, flags | AS_AREA_CACHEABLE, size, address, AS_AREA_ATTR_NONE,
	        &anon_backend, nullptr))
		return address;
	return static_cast<sysarg_t>(-1);
}

sysarg_t sys_as_area_resize(uintptr_t address, size_t size, unsigned)
{
	return static_cast<sysarg_t>(as_area_resize(AS, address, size, 0));
}

sysarg_t sys_as_area_change_flags(uintptr_t address, unsigned flags)
{
	return static_cast<sysarg_t>(as_area_change_flags(AS, flags, address));
}

sysarg_t sys_as_area_destroy(uintptr_t address)
{
	return static_cast<sysarg_t>(as_area_destroy(AS, address));
}

sysarg_t sys_as_get_unmapped_area(uintptr_t base, size_t size)
{
	return as_get_unmapped_area(AS, base, size);
}
