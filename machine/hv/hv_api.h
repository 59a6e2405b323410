// sun4v hypervisor interface: the shared numbers, and the machine's own limits and field layouts.
#pragma once

#include <cstdint>

// Trap and function numbers, API groups, statuses, MMU flags and queue numbers, as the kernel
// and the test programs see them.
#include <arch/sun4v/hv_abi.h>

namespace sun4v::hv {

// Name of a status code ("HV_EOK"), for traces.
const char *status_name(uint64_t status);

// Console specials.
constexpr uint64_t CONS_BREAK = ~uint64_t{0};  // -1
constexpr uint64_t CONS_HUP = ~uint64_t{1};    // -2

// TTE data word fields.
constexpr uint64_t TTE_V = uint64_t{1} << 63;
constexpr uint64_t TTE_NFO = uint64_t{1} << 62;
constexpr uint64_t TTE_RA_MASK = ((uint64_t{1} << 56) - 1) & ~((uint64_t{1} << 13) - 1);  // bits 55:13
constexpr uint64_t TTE_IE = uint64_t{1} << 12;
constexpr uint64_t TTE_E = uint64_t{1} << 11;
constexpr uint64_t TTE_CP = uint64_t{1} << 10;
constexpr uint64_t TTE_CV = uint64_t{1} << 9;
constexpr uint64_t TTE_P = uint64_t{1} << 8;
constexpr uint64_t TTE_X = uint64_t{1} << 7;
constexpr uint64_t TTE_W = uint64_t{1} << 6;
constexpr uint64_t TTE_SZ_MASK = 0xf;

// Page size codes: size = 8 KiB << (3 * code). The machine, like T1/T2, supports 8K, 64K, 4M, 256M.
constexpr unsigned PGSZ_8K = 0, PGSZ_64K = 1, PGSZ_4M = 3, PGSZ_256M = 5;
constexpr uint64_t SUPPORTED_PAGE_SIZES = (1u << PGSZ_8K) | (1u << PGSZ_64K) | (1u << PGSZ_4M) | (1u << PGSZ_256M);
constexpr unsigned page_shift(unsigned code) { return 13 + 3 * code; }
constexpr bool page_size_supported(uint64_t code) { return code < 16 && ((SUPPORTED_PAGE_SIZES >> code) & 1); }

// Limits of this machine, announced in the machine description where the interface says so.
constexpr unsigned MAX_PERM_MAPPINGS = 8;
constexpr unsigned MAX_TSBS = 4;           // descriptors per context class ("mmu-max-#tsbs")
constexpr unsigned CONTEXT_BITS = 13;      // "mmu-#context-bits"
constexpr unsigned VA_BITS = 48;           // "mmu-#va-bits"
constexpr uint64_t MAX_QUEUE_ENTRIES = 4096;
constexpr uint64_t FAULT_AREA_SIZE = 128;

// A virtual address is valid when it is a sign-extended 48-bit address (outside the VA hole).
constexpr bool va_valid(uint64_t va) {
  uint64_t top = va >> (VA_BITS - 1);
  return top == 0 || top == (~uint64_t{0} >> (VA_BITS - 1));
}

}  // namespace sun4v::hv
