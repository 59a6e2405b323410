// Synchronisation for the task's threads over futexes: the uncontended paths are one atomic
// operation in user space, the kernel is entered only to sleep or to wake a sleeper.
#pragma once

#include <user/futex.h>

// A mutex, unlocked when zeroed. Its count is the holder plus the threads waiting for it.
struct mutex_t {
	futex_t futex;
};

void mutex_lock(mutex_t *mtx);
[[nodiscard]] bool mutex_trylock(mutex_t *mtx);
void mutex_unlock(mutex_t *mtx);

// A counting semaphore: a negative count is the number of threads asleep in it.
struct semaphore_t {
	futex_t futex;
};

void semaphore_initialize(semaphore_t *sem, int64_t value);
void semaphore_down(semaphore_t *sem);
void semaphore_up(semaphore_t *sem);

// A condition variable, ready when zeroed. Wake-ups go to threads that were already waiting.
struct condvar_t {
	volatile int64_t waiters;
	semaphore_t sem;
};

void condvar_wait(condvar_t *cv, mutex_t *mtx);
void condvar_signal(condvar_t *cv);
void condvar_broadcast(condvar_t *cv);
