// Host stand-in for the processor's compare-and-swap.
#pragma once

#include <stdint.h>

static inline uint64_t atomic_cas_arch(
    volatile uint64_t *addr, uint64_t expected, uint64_t new_value)
{
	__atomic_compare_exchange_n(
	    addr, &expected, new_value, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
	return expected;
}
