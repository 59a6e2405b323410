// The tick timer: the compare interrupt of the tick counter, at 100 ticks a second.
#pragma once

#include <arch/istate.h>

#define TICK_INT 14  // interrupt level of the tick-compare interrupt
#define HZ 100

void tick_init();
void tick_interrupt(unsigned int n, istate_t *istate);
