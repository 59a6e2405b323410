// Mutexes: a semaphore of value 1 whose waiters sleep (passive) or retry (active).
#pragma once

#include <synch/semaphore.h>

enum mutex_type_t {
	MUTEX_PASSIVE = 0,
	MUTEX_ACTIVE = 1,
};

struct mutex_t {
	int type;
	semaphore_t sem;
};

void mutex_initialize(mutex_t *mtx, mutex_type_t type);
bool mutex_locked(mutex_t *mtx);
int _mutex_lock_timeout(mutex_t *mtx, uint32_t usec, int flags);
void mutex_unlock(mutex_t *mtx);

inline int mutex_lock(mutex_t *mtx)
{
	return _mutex_lock_timeout(mtx, SYNCH_NO_TIMEOUT, SYNCH_FLAGS_NONE);
}

inline int mutex_trylock(mutex_t *mtx)
{
	return _mutex_lock_timeout(mtx, SYNCH_NO_TIMEOUT, SYNCH_FLAGS_NON_BLOCKING);
}

inline int mutex_lock_timeout(mutex_t *mtx, uint32_t usec)
{
	return _mutex_lock_timeout(mtx, usec, SYNCH_FLAGS_NONE);
}
