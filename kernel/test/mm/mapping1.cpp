// Mapping frames through the page-table interface and reaching them through the mappings: two
// frames mapped at user addresses of a fresh address space with no areas (the TLB-miss handler
// finds them in the page hash), read and written there, checked through their kernel addresses;
// and kernel structures mapped with map_structure. Everything is unmapped and freed again.
#include <abi/errno.h>
#include <genarch/mm/page_ht.h>
#include <mm/as.h>
#include <mm/frame.h>
#include <mm/page.h>
#include <mm/tlb.h>
#include <syscall/copy.h>
#include <test.h>
#include <the.h>

#include "vm_test.h"

namespace {

constexpr uintptr_t PAGE0 = 0x12340000;
constexpr uintptr_t PAGE1 = 0x12342000;
constexpr uint64_t VALUE0 = 0x0123456789abcdef;
constexpr uint64_t VALUE1 = 0xfedcba9876543210;

struct probe {
	uint64_t read[2];
	int rc;
};

void touch(void *arg)
{
	probe *p = static_cast<probe *>(arg);
	p->rc = copy_from_uspace(&p->read[0], reinterpret_cast<void *>(PAGE0), 8);
	if (p->rc == EOK)
		p->rc = copy_from_uspace(&p->read[1], reinterpret_cast<void *>(PAGE1 + 8), 8);
	uint64_t swapped[2] = {p->read[1], p->read[0]};
	if (p->rc == EOK)
		p->rc =
		    copy_to_uspace(reinterpret_cast<void *>(PAGE0 + 16), swapped, sizeof(swapped));
}

const char *user_mappings()
{
	uintptr_t frame0 = frame_alloc(0, 0);
	uintptr_t frame1 = frame_alloc(0, 0);
	uint64_t *k0 = reinterpret_cast<uint64_t *>(PA2KA(frame0));
	uint64_t *k1 = reinterpret_cast<uint64_t *>(PA2KA(frame1));
	k0[0] = VALUE0;
	k1[1] = VALUE1;

	as_t *as = as_create(0);
	as_hold(as);
	page_table_lock(as, true);
	unsigned flags = PAGE_USER | PAGE_READ | PAGE_WRITE | PAGE_CACHEABLE;
	page_mapping_insert(as, PAGE0, frame0, flags);
	page_mapping_insert(as, PAGE1, frame1, flags);
	// A second insertion keeps the first mapping.
	page_mapping_insert(as, PAGE1, frame0, PAGE_USER);
	pte_t *pte = page_mapping_find(as, PAGE1 + 100);
	bool kept = pte && PTE_GET_FRAME(pte) == frame1 && PTE_WRITABLE(pte);
	page_table_unlock(as, true);
	TPRINTF("Mapped %p to frame %p and %p to frame %p\n", reinterpret_cast<void *>(PAGE0),
	    reinterpret_cast<void *>(frame0), reinterpret_cast<void *>(PAGE1),
	    reinterpret_cast<void *>(frame1));

	probe p = {{0, 0}, EOK};
	vm_test_run_in(as, touch, &p);

	const char *err = nullptr;
	if (!kept)
		err = "A second mapping replaced the first";
	else if (p.rc != EOK)
		err = "Mapped pages could not be reached";
	else if (p.read[0] != VALUE0 || p.read[1] != VALUE1)
		err = "Mapped pages read back wrong";
	else if (k0[2] != VALUE1 || k0[3] != VALUE0)
		err = "Writes through the mapping missed the frame";
	TPRINTF("Read %#lx and %#lx through the mappings\n", p.read[0], p.read[1]);

	// No area holds these pages: unmap them before the space goes, and free the frames.
	page_table_lock(as, true);
	page_mapping_remove(as, PAGE0);
	page_mapping_remove(as, PAGE1);
	page_mapping_remove(as, PAGE1);  // harmless
	if (page_mapping_find(as, PAGE0))
		err = "An unmapped page is still found";
	ipl_t ipl = interrupts_disable();
	if (as->asid != ASID_INVALID)
		tlb_invalidate_pages(as->asid, PAGE0, 2);
	interrupts_restore(ipl);
	tsb_invalidate(as, PAGE0, 2);
	page_table_unlock(as, true);
	as_release(as);
	frame_free(frame0);
	frame_free(frame1);
	return err;
}

const char *kernel_structures()
{
	static uint8_t buf[3 * PAGE_SIZE] __attribute__((aligned(PAGE_SIZE)));
	uintptr_t base = reinterpret_cast<uintptr_t>(buf);
	struct {
		uintptr_t addr;
		size_t size;
		size_t pages;
	} rows[] = {
	    {base + PAGE_SIZE / 2, 1, 1},
	    {base + PAGE_SIZE - 1, 2, 2},
	    {base, PAGE_SIZE, 1},
	};
	const char *err = nullptr;
	for (auto &r : rows) {
		page_table_lock(AS_KERNEL, true);
		map_structure(r.addr, r.size);
		size_t found = 0;
		for (uintptr_t p = base; p < base + 3 * PAGE_SIZE; p += PAGE_SIZE) {
			pte_t *pte = page_mapping_find(AS_KERNEL, p);
			if (pte) {
				found++;
				if (PTE_GET_FRAME(pte) != p || !pte->kernel || pte->cacheable)
					err = "A kernel structure was mapped wrong";
				page_mapping_remove(AS_KERNEL, p);
			}
		}
		page_table_unlock(AS_KERNEL, true);
		if (found != r.pages) {
			TPRINTF("map_structure(%p, %zu): %zu pages, expected %zu\n",
			    reinterpret_cast<void *>(r.addr), r.size, found, r.pages);
			err = "map_structure mapped the wrong pages";
		}
	}
	return err;
}

}  // namespace

const char *test_mapping1()
{
	return vm_test_without_leaks([]() -> const char * {
		const char *err = user_mappings();
		if (!err)
			err = kernel_structures();
		return err;
	});
}
