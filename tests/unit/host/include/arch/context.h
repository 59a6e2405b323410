// Host stand-in for the execution context: the record exists, switching does not.
#pragma once

#include <typedefs.h>

struct context_t {
	uintptr_t sp;
	uintptr_t pc;
	uint64_t i[8];
	uint64_t l[8];
	ipl_t ipl;
};
