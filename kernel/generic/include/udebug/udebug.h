// Per-thread and per-task debugging state; the debugging protocol fills these in.
#pragma once

#include <typedefs.h>

struct istate_t;

struct udebug_thread_t {
	istate_t *uspace_state;  // user state saved by the current trap; null outside one
};

struct udebug_task_t {
};

inline void udebug_thread_initialize(udebug_thread_t *ut)
{
	ut->uspace_state = nullptr;
}

inline void udebug_task_init(udebug_task_t *)
{
}
