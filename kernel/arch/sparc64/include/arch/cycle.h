// The processor's cycle counter.
#pragma once

#include <arch/asm.h>

// The tick counter without its non-privileged-trap bit.
static inline uint64_t get_cycle()
{
	// Shifted out and back in the same statement: the compiler would make a mask of it, three
	// instructions where these take two.
	uint64_t v;
	asm volatile("rdpr %%tick, %0\n\tsllx %0, 1, %0\n\tsrlx %0, 1, %0" : "=r"(v));
	return v;
}
