// Page geometry and the kernel's address conversions.
#pragma once

#include <typedefs.h>

#define PAGE_WIDTH 13
#define PAGE_SIZE (1 << PAGE_WIDTH)

// Real start of RAM, recorded at entry; kernel virtual x is real physmem_base + x.
extern "C" uintptr_t physmem_base;

#define KA2PA(x) ((uintptr_t) (x) + physmem_base)
#define PA2KA(x) ((uintptr_t) (x) -physmem_base)
