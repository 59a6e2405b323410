// TLB invalidation on the executing processor.
#pragma once

#include <mm/asid.h>
#include <typedefs.h>

struct as_t;

void tlb_init();
void tlb_arch_init();
void tlb_invalidate_all();
void tlb_invalidate_asid(asid_t asid);
void tlb_invalidate_pages(asid_t asid, uintptr_t page, size_t count);

// The platform's software translation cache of an address space.
void tsb_invalidate(as_t *as, uintptr_t page, size_t pages);
