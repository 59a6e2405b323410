// sun4v hypervisor interface: the shared numbers, and the machine's own limits and field layouts.
#pragma once

#include <cstdint>

// Trap and function numbers, API groups, statuses, MMU flags and queue numbers, as the kernel
// and the test programs see them.
#include <arch/sun4v/hv_abi.h>
#include <arch/sun4v/mmu_fault_area.h>

#include "mmu/tte.h"

namespace sun4v::hv {

// Name of a status code ("HV_EOK"), for traces.
const char *status_name(uint64_t status);

// Console specials.
constexpr uint64_t CONS_BREAK = ~uint64_t{0};  // -1
constexpr uint64_t CONS_HUP = ~uint64_t{1};    // -2

// Limits of this machine, announced in the machine description where the interface says so.
constexpr unsigned MAX_PERM_MAPPINGS = 8;
constexpr unsigned MAX_TSBS = 4;       // descriptors per context class ("mmu-max-#tsbs")
constexpr unsigned CONTEXT_BITS = 13;  // "mmu-#context-bits"
constexpr unsigned VA_BITS = 48;       // "mmu-#va-bits"
constexpr uint64_t MAX_QUEUE_ENTRIES = 4096;

// A virtual address is valid when it is a sign-extended 48-bit address (outside the VA hole).
constexpr bool va_valid(uint64_t va) {
  uint64_t top = va >> (VA_BITS - 1);
  return top == 0 || top == (~uint64_t{0} >> (VA_BITS - 1));
}

}  // namespace sun4v::hv
