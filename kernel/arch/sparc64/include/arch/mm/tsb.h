// Translation storage buffers: the hardware-walkable cache of an address space's translations.
#pragma once

#include <typedefs.h>

constexpr size_t TSB_ENTRY_COUNT = 4096;
constexpr unsigned TSB_FRAMES_ORDER = 3;  // 64 KiB
constexpr size_t TSB_SIZE = TSB_ENTRY_COUNT * 16;

// The sun4v TSB description of MMU_TSB_CTXNON0.
struct tsb_descr_t {
	uint16_t page_size;     // index page size: 0 for 8 KiB
	uint16_t associativity;
	uint32_t num_ttes;
	uint32_t context;       // 0: context-ignoring, tags carry context 0
	uint32_t pgsize_mask;
	uint64_t tsb_base;      // real address
	uint64_t reserved;
};

static_assert(sizeof(tsb_descr_t) == 32);
static_assert(__builtin_offsetof(tsb_descr_t, num_ttes) == 4);
static_assert(__builtin_offsetof(tsb_descr_t, context) == 8);
static_assert(__builtin_offsetof(tsb_descr_t, pgsize_mask) == 12);
static_assert(__builtin_offsetof(tsb_descr_t, tsb_base) == 16);

// Tag: context in bits 63-48 (0 here), virtual address bits 63-22 in bits 41-0.
struct tsb_entry_t {
	uint64_t tag;
	uint64_t data;
};

static_assert(sizeof(tsb_entry_t) == 16);

struct as_t;
struct pte_t;

constexpr uint64_t tsb_tag(uintptr_t va)
{
	return va >> 22;
}

constexpr size_t tsb_index(uintptr_t va)
{
	return (va >> 13) & (TSB_ENTRY_COUNT - 1);
}

void itsb_pte_copy(pte_t *pte);
void dtsb_pte_copy(pte_t *pte, bool ro);
