// Condition variables: a bare wait queue used together with a mutex.
#pragma once

#include <synch/mutex.h>

struct condvar_t {
	waitq_t wq;
};

void condvar_initialize(condvar_t *cv);
void condvar_signal(condvar_t *cv);
void condvar_broadcast(condvar_t *cv);
int _condvar_wait_timeout(condvar_t *cv, mutex_t *mtx, uint32_t usec, int flags);

inline int condvar_wait(condvar_t *cv, mutex_t *mtx)
{
	return _condvar_wait_timeout(cv, mtx, SYNCH_NO_TIMEOUT, SYNCH_FLAGS_NONE);
}

inline int condvar_wait_timeout(condvar_t *cv, mutex_t *mtx, uint32_t usec)
{
	return _condvar_wait_timeout(cv, mtx, usec, SYNCH_FLAGS_NONE);
}
