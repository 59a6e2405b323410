// Short busy waits.
#pragma once

#include <typedefs.h>

void delay(uint32_t usec);
