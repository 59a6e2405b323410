// Translation storage buffers: the hardware-walkable cache of an address space's translations.
#pragma once

#include <typedefs.h>
#include <arch/mm/tsb_desc.h>

constexpr size_t TSB_ENTRY_COUNT = 4096;
constexpr unsigned TSB_FRAMES_ORDER = 3;  // 64 KiB
constexpr size_t TSB_SIZE = TSB_ENTRY_COUNT * TSB_ENTRY_SIZE;

struct as_t;
struct pte_t;

constexpr size_t tsb_index(uintptr_t va)
{
	return (va >> 13) & (TSB_ENTRY_COUNT - 1);
}

void itsb_pte_copy(pte_t *pte);
void dtsb_pte_copy(pte_t *pte, bool ro);
