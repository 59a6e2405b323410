// Host stand-in for the hypervisor calls: the kernel's numbers, and a call the test program
// provides.
#pragma once

#include "../../../../../../kernel/arch/sparc64/include/arch/sun4v/hypercall.h"

#include <typedefs.h>

uint64_t hypercall_fast(uint64_t fn, uint64_t p1 = 0, uint64_t p2 = 0, uint64_t p3 = 0,
    uint64_t p4 = 0, uint64_t p5 = 0, uint64_t *ret1 = nullptr);
