// A lock for the runtime's shared state between the task's threads: the futex mutex.
#pragma once

#include <user/synch.h>

using ulock_t = mutex_t;

inline void ulock_lock(ulock_t *lock)
{
	mutex_lock(lock);
}

inline void ulock_unlock(ulock_t *lock)
{
	mutex_unlock(lock);
}
