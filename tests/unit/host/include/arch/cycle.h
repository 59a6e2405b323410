// Host stand-in for the cycle counter.
#pragma once

#include <arch/asm.h>

static inline uint64_t get_cycle()
{
	return tick_read();
}
