// The TTE data word decoded: one place for its page size, real address and the sizes this
// processor supports. The field bits (TTE_V, TTE_W, ...) are the platform interface's.
#pragma once

#include <cstdint>

#include <arch/mm/tte.h>

namespace sun4v::tte {

// Page size codes this processor supports, like T1/T2: 8K, 64K, 4M, 256M.
constexpr uint64_t SUPPORTED_SIZES = (1u << TTE_SZ_8K) | (1u << TTE_SZ_64K) | (1u << TTE_SZ_4M) | (1u << TTE_SZ_256M);

constexpr unsigned page_shift(uint64_t code) { return static_cast<unsigned>(TTE_PAGE_SHIFT(code)); }
constexpr bool size_supported(uint64_t code) { return code < 16 && ((SUPPORTED_SIZES >> code) & 1); }

constexpr unsigned size_code(uint64_t data) { return static_cast<unsigned>(data & TTE_SZ_MASK); }
constexpr unsigned page_shift_of(uint64_t data) { return page_shift(size_code(data)); }
constexpr uint64_t page_size_of(uint64_t data) { return uint64_t{1} << page_shift_of(data); }
// The real address of the page, bits below the page size dropped.
constexpr uint64_t page_ra(uint64_t data) { return data & TTE_RA_MASK & ~(page_size_of(data) - 1); }

}  // namespace sun4v::tte
