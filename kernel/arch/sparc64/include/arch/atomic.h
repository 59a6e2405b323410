// The processor's compare-and-swap on a 64-bit word.
#pragma once

#include <typedefs.h>

// Stores new_value into *addr if it holds expected; returns what *addr held before.
static inline uint64_t atomic_cas_arch(volatile uint64_t *addr, uint64_t expected,
    uint64_t new_value)
{
	asm volatile("casx [%2], %3, %0"
	             : "+r"(new_value), "+m"(*addr)
	             : "r"(addr), "r"(expected)
	             : "memory");
	return new_value;
}
