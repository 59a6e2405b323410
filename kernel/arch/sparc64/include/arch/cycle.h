// The processor's cycle counter.
#pragma once

#include <arch/asm.h>

// The tick counter without its non-privileged-trap bit.
static inline uint64_t get_cycle()
{
	// Shifted out and back: two instructions where the mask would take three.
	return (tick_read() << 1) >> 1;
}
