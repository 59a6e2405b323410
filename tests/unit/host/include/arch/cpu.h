// Host stand-in for the platform part of the processor record.
#pragma once

#include <typedefs.h>

struct cpu_arch_t {
	uint64_t id;
	uint32_t clock_frequency;
	uint64_t next_tick_cmpr;
};
