// Live statistics: the load averages (the sysinfo records of processors, tasks and threads
// join them).
#pragma once

#include <typedefs.h>

#define LOAD_FIXED_SHIFT 11
#define LOAD_FIXED_1 (1 << LOAD_FIXED_SHIFT)
#define LOAD_INTERVAL 5  // seconds
#define LOAD_STEPS 3

// At boot, once the sysinfo tree exists.
void stats_init();

// The three averages, 11 fractional bits; read under the load lock.
void stats_load_get(uint32_t load[LOAD_STEPS]);

// Body of the load thread: recomputes the averages every LOAD_INTERVAL seconds.
void kload(void *arg);
