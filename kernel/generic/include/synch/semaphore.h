// Counting semaphores: a wait queue whose stored wake-ups are the value.
#pragma once

#include <synch/waitq.h>

struct semaphore_t {
	waitq_t wq;
};

void semaphore_initialize(semaphore_t *sem, int32_t val);
int _semaphore_down_timeout(semaphore_t *sem, uint32_t usec, int flags);
void semaphore_up(semaphore_t *sem);
int32_t semaphore_count_get(semaphore_t *sem);

inline int semaphore_down(semaphore_t *sem)
{
	return _semaphore_down_timeout(sem, SYNCH_NO_TIMEOUT, SYNCH_FLAGS_NONE);
}

inline int semaphore_trydown(semaphore_t *sem)
{
	return _semaphore_down_timeout(sem, SYNCH_NO_TIMEOUT, SYNCH_FLAGS_NON_BLOCKING);
}

inline int semaphore_down_timeout(semaphore_t *sem, uint32_t usec)
{
	return _semaphore_down_timeout(sem, usec, SYNCH_FLAGS_NONE);
}
