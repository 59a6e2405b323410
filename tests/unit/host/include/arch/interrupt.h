// Host stand-in for the platform's interrupt levels.
#pragma once

#include <arch/istate.h>

#define IVT_ITEMS 15
#define IVT_FIRST 1

using iroutine_t = void (*)(unsigned int n, istate_t *istate);
