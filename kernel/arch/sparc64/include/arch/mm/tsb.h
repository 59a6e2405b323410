// Translation storage buffers: the hardware-walkable cache of an address space's translations.
#pragma once

#include <arch/mm/tsb_desc.h>
#include <typedefs.h>

constexpr size_t TSB_ENTRY_COUNT = 4096;
constexpr unsigned TSB_FRAMES_ORDER = 3;  // 64 KiB
constexpr size_t TSB_SIZE = TSB_ENTRY_COUNT * TSB_ENTRY_SIZE;

// Copying a page-hash entry into its TSB (itsb_pte_copy, dtsb_pte_copy) is inline beside the
// miss handlers, in tlb.cpp.

constexpr size_t tsb_index(uintptr_t va)
{
	return (va >> 13) & (TSB_ENTRY_COUNT - 1);
}
