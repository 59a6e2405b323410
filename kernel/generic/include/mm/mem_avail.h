// Waiting for memory: the sleep of a frame allocation that found no frames, and its wake-up.
#pragma once

#include <typedefs.h>

// Frees the waiters still wait for (0 when nobody waits), and the generation that the free
// completing a request bumps. Both are guarded by zones.lock.
extern uint64_t mem_avail_req;
extern uint64_t mem_avail_gen;

void mem_avail_init();
// Sleeps until mem_avail_gen differs from gen; size and avail are the request and the free
// frames seen, for the report. Needs a current thread.
void mem_avail_sleep(size_t size, uint64_t avail, uint64_t gen);
// Wakes every sleeper; callable with interrupts disabled and without any lock.
void mem_avail_wakeup();
