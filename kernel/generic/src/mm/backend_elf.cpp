// The ELF backend: pages of a loaded program image. Read-only file pages map the image's own
// frames; writable and partly file-backed pages get copies; the rest is zero-filled.
#include <arch/barrier.h>
#include <arch/mm/page.h>
#include <debug.h>
#include <lib/memfnc.h>
#include <macros.h>
#include <mm/as.h>
#include <mm/backend.h>
#include <mm/frame.h>
#include <mm/page.h>
#include <panic.h>
#include <the.h>

// Makes the instruction fetches see code that was just copied into a frame.
static void code_coherence(uintptr_t kaddr, size_t size)
{
	write_barrier();
	for (uintptr_t a = ALIGN_DOWN(kaddr, 4); a < kaddr + size; a += 4)
		smc_coherence(reinterpret_cast<void *>(a));
}

static int elf_page_fault(as_area_t *area, uintptr_t addr, pf_access_t access)
{
	ASSERT(page_table_locked(AS));
	ASSERT(mutex_locked(&area->lock));

	if (!as_area_check_access(area, access))
		return AS_PF_FAULT;

	elf_segment_header_t *entry = area->backend_data.segment;
	uintptr_t upage = ALIGN_DOWN(addr, PAGE_SIZE);
	// An area shared elsewhere starts at its own base, so pages count from the area's base.
	// An address beyond the segment is refused.
	if (addr < area->base ||
	    addr - area->base >= ALIGN_UP(entry->p_vaddr + entry->p_memsz, PAGE_SIZE) -
	            ALIGN_DOWN(entry->p_vaddr, PAGE_SIZE))
		return AS_PF_FAULT;

	size_t i = (addr - area->base) / PAGE_SIZE;
	// The segment's addresses as the image gives them.
	uintptr_t vpage = ALIGN_DOWN(entry->p_vaddr, PAGE_SIZE) + i * PAGE_SIZE;
	uintptr_t start_anon = entry->p_vaddr + entry->p_filesz;
	uintptr_t source = reinterpret_cast<uintptr_t>(area->backend_data.elf) +
	    ALIGN_DOWN(entry->p_offset, PAGE_SIZE);
	share_info_t *sh = area->sh_info;
	uintptr_t frame;

	if (sh) {
		mutex_lock(&sh->lock);
		bool found;
		frame = pagemap_find(sh, upage - area->base, found);
		if (found) {
			frame_reference_add(ADDR2PFN(frame));
			page_mapping_insert(AS, addr, frame, as_area_get_flags(area));
			if (!used_space_insert(area, upage, 1))
				panic("Cannot insert used space.");
			mutex_unlock(&sh->lock);
			return AS_PF_OK;
		}
	}

	bool allocated = true;
	if (vpage >= entry->p_vaddr && vpage + PAGE_SIZE <= start_anon) {
		if (entry->p_flags & PF_W) {
			frame = as_fault_frame_alloc();
			memcpy(reinterpret_cast<void *>(PA2KA(frame)),
			    reinterpret_cast<void *>(source + i * FRAME_SIZE), FRAME_SIZE);
			if (entry->p_flags & PF_X)
				code_coherence(PA2KA(frame), FRAME_SIZE);
		} else {
			frame = KA2PA(source + i * FRAME_SIZE);
			allocated = false;
		}
	} else if (vpage >= start_anon) {
		frame = as_fault_frame_alloc();
		frame_zero(reinterpret_cast<void *>(PA2KA(frame)));
	} else {
		frame = as_fault_frame_alloc();
		size_t pad_lo = entry->p_vaddr > vpage ? entry->p_vaddr - vpage : 0;
		size_t pad_hi = start_anon < vpage + PAGE_SIZE ? vpage + PAGE_SIZE - start_anon : 0;
		// A segment that starts and ends in this page may hold no file bytes at all.
		size_t copy = pad_lo + pad_hi < PAGE_SIZE ? PAGE_SIZE - pad_lo - pad_hi : 0;
		uint8_t *dst = reinterpret_cast<uint8_t *>(PA2KA(frame));
		memcpy(dst + pad_lo, reinterpret_cast<void *>(source + i * FRAME_SIZE + pad_lo),
		    copy);
		if (entry->p_flags & PF_X)
			code_coherence(reinterpret_cast<uintptr_t>(dst + pad_lo), copy);
		memsetb(dst, pad_lo, 0);
		memsetb(dst + pad_lo + copy, PAGE_SIZE - pad_lo - copy, 0);
	}

	if (sh) {
		if (allocated) {
			frame_reference_add(ADDR2PFN(frame));
			btree_insert(&sh->pagemap, upage - area->base,
			    reinterpret_cast<void *>(frame), nullptr);
		}
		mutex_unlock(&sh->lock);
	}

	page_mapping_insert(AS, addr, frame, as_area_get_flags(area));
	if (!used_space_insert(area, upage, 1))
		panic("Cannot insert used space.");
	return AS_PF_OK;
}

static void elf_frame_free(as_area_t *area, uintptr_t page, uintptr_t frame)
{
	ASSERT(page_table_locked(area->as));
	ASSERT(mutex_locked(&area->lock));

	elf_segment_header_t *entry = area->backend_data.segment;
	uintptr_t vpage = ALIGN_DOWN(entry->p_vaddr, PAGE_SIZE) + (page - area->base);
	ASSERT(vpage >= ALIGN_DOWN(entry->p_vaddr, PAGE_SIZE));
	ASSERT(vpage < entry->p_vaddr + entry->p_memsz);
	// The image's own page stays.
	if (vpage >= entry->p_vaddr && vpage + PAGE_SIZE <= entry->p_vaddr + entry->p_filesz &&
	    !(entry->p_flags & PF_W))
		return;
	frame_free(frame);
}

// Read-only areas keep their file pages out of the page map: every member maps the image.
static void elf_share(as_area_t *area)
{
	ASSERT(mutex_locked(&area->as->lock));
	ASSERT(mutex_locked(&area->lock));

	elf_segment_header_t *entry = area->backend_data.segment;
	if (entry->p_flags & PF_W) {
		backend_share_pages(area, 0, 0);
		return;
	}
	uintptr_t delta = area->base - ALIGN_DOWN(entry->p_vaddr, PAGE_SIZE);
	backend_share_pages(area, entry->p_vaddr + delta, entry->p_vaddr + entry->p_filesz + delta);
}

mem_backend_t elf_backend = {elf_page_fault, elf_frame_free, elf_share};
