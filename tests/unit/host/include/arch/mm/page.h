// Host stand-in for page geometry and address conversions: kernel addresses are host addresses.
#pragma once

#include <typedefs.h>

#define PAGE_WIDTH 13
#define PAGE_SIZE (1 << PAGE_WIDTH)

#define KA2PA(x) ((uintptr_t)(x))
#define PA2KA(x) ((uintptr_t)(x))
