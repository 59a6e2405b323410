// Interrupt levels and exception numbers of this platform.
#pragma once

#include <typedefs.h>
#include <arch/istate.h>

// The exception table serves the fifteen interrupt levels 1 to 15.
#define IVT_ITEMS 15
#define IVT_FIRST 1

using iroutine_t = void (*)(unsigned int n, istate_t *istate);

// Registers a hot handler for interrupt level n (1 to 15).
void interrupt_register(unsigned int n, const char *name, iroutine_t handler);
