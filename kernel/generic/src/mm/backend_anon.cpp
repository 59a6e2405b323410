// The anonymous backend: zero-filled frames on first touch, shared through the page map.
#include <arch/mm/page.h>
#include <debug.h>
#include <genarch/mm/page_ht.h>
#include <lib/memfnc.h>
#include <macros.h>
#include <mm/as.h>
#include <mm/backend.h>
#include <mm/frame.h>
#include <mm/page.h>
#include <panic.h>
#include <the.h>

// The frame at offset in a page map, or 0. A frame value of 0 is told from absence by the key.
uintptr_t pagemap_find(share_info_t *sh_info, uintptr_t offset, bool &found)
{
	btree_node_t *leaf;
	uintptr_t frame =
	    reinterpret_cast<uintptr_t>(btree_search(&sh_info->pagemap, offset, &leaf));
	found = frame != 0;
	for (size_t i = 0; !found && i < leaf->keys; i++) {
		if (leaf->key[i] == offset)
			found = true;
	}
	return frame;
}

static uintptr_t zeroed_frame()
{
	uintptr_t frame = as_fault_frame_alloc();
	frame_zero(reinterpret_cast<void *>(PA2KA(frame)));
	return frame;
}

static int anon_page_fault(as_area_t *area, uintptr_t addr, pf_access_t access)
{
	ASSERT(page_table_locked(AS));
	ASSERT(mutex_locked(&area->lock));

	if (!as_area_check_access(area, access))
		return AS_PF_FAULT;

	uintptr_t upage = ALIGN_DOWN(addr, PAGE_SIZE);
	uintptr_t frame;
	if (area->sh_info) {
		mutex_lock(&area->sh_info->lock);
		bool found;
		frame = pagemap_find(area->sh_info, upage - area->base, found);
		if (!found) {
			frame = zeroed_frame();
			btree_insert(&area->sh_info->pagemap, upage - area->base,
			    reinterpret_cast<void *>(frame), nullptr);
		}
		// The mapping's own reference; the page map keeps the first.
		frame_reference_add(ADDR2PFN(frame));
		mutex_unlock(&area->sh_info->lock);
	} else {
		frame = zeroed_frame();
	}

	page_mapping_insert(AS, addr, frame, as_area_get_flags(area));
	if (!used_space_insert(area, upage, 1))
		panic("Cannot insert used space.");
	return AS_PF_OK;
}

static void anon_frame_free(as_area_t *area, uintptr_t, uintptr_t frame)
{
	ASSERT(page_table_locked(area->as));
	ASSERT(mutex_locked(&area->lock));
	frame_free(frame);
}

// Copies the mapping of every used page into the page map, each with a frame reference.
void backend_share_pages(as_area_t *area, uintptr_t skip_from, uintptr_t skip_to)
{
	mutex_lock(&area->sh_info->lock);
	for (btree_node_t *leaf : btree_leaves(&area->used_space)) {
		for (size_t i = 0; i < leaf->keys; i++) {
			uintptr_t base = leaf->key[i];
			size_t count = reinterpret_cast<size_t>(leaf->value[i]);
			for (size_t j = 0; j < count; j++) {
				uintptr_t page = base + j * PAGE_SIZE;
				if (page >= skip_from && page + PAGE_SIZE <= skip_to)
					continue;
				page_table_lock(area->as, false);
				pte_t *pte = page_mapping_find(area->as, page);
				ASSERT(pte && PTE_VALID(pte) && PTE_PRESENT(pte));
				uintptr_t frame = PTE_GET_FRAME(pte);
				btree_insert(&area->sh_info->pagemap, page - area->base,
				    reinterpret_cast<void *>(frame), nullptr);
				page_table_unlock(area->as, false);
				frame_reference_add(ADDR2PFN(frame));
			}
		}
	}
	mutex_unlock(&area->sh_info->lock);
}

static void anon_share(as_area_t *area)
{
	ASSERT(mutex_locked(&area->as->lock));
	ASSERT(mutex_locked(&area->lock));
	backend_share_pages(area, 0, 0);
}

mem_backend_t anon_backend = {anon_page_fault, anon_frame_free, anon_share};
