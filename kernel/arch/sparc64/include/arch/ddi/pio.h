// Device register accesses by physical address: ASI_REAL_IO, untranslated and uncached.
#pragma once

#include <arch/asi.h>
#include <typedefs.h>

template <typename T>
inline T pio_read_phys(uint64_t pa)
{
	static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4);
	uint64_t v;
	if constexpr (sizeof(T) == 1)
		asm volatile("lduba [%1] %2, %0" : "=r"(v) : "r"(pa), "i"(ASI_REAL_IO) : "memory");
	else if constexpr (sizeof(T) == 2)
		asm volatile("lduha [%1] %2, %0" : "=r"(v) : "r"(pa), "i"(ASI_REAL_IO) : "memory");
	else
		asm volatile("lduwa [%1] %2, %0" : "=r"(v) : "r"(pa), "i"(ASI_REAL_IO) : "memory");
	return static_cast<T>(v);
}

template <typename T>
inline void pio_write_phys(uint64_t pa, T v)
{
	static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4);
	uint64_t x = v;
	if constexpr (sizeof(T) == 1)
		asm volatile("stba %0, [%1] %2" : : "r"(x), "r"(pa), "i"(ASI_REAL_IO) : "memory");
	else if constexpr (sizeof(T) == 2)
		asm volatile("stha %0, [%1] %2" : : "r"(x), "r"(pa), "i"(ASI_REAL_IO) : "memory");
	else
		asm volatile("stwa %0, [%1] %2" : : "r"(x), "r"(pa), "i"(ASI_REAL_IO) : "memory");
}
