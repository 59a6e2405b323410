// The clock tick: time accounting, the uptime page, expired time-outs and preemption.
#pragma once

#include <typedefs.h>

#define HZ 100
#define USEC_PER_TICK (1000000 / HZ)

// Shared with user space through the frame published as "clock.faddr".
struct uptime_t {
	volatile uint64_t seconds1;  // written first
	volatile uint64_t useconds;
	volatile uint64_t seconds2;  // copy of seconds1, written last
};

static_assert(sizeof(uptime_t) == 24);

extern uptime_t *uptime;

void clock_counter_init();
void clock();
