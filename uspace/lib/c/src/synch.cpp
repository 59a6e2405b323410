// Mutexes, semaphores and condition variables over futexes. The kernel remembers a wake-up
// that finds nobody asleep, so a waker that overtakes a sleeper loses nothing.
#include <user/synch.h>
#include <user/syscall.h>
#include <abi/errno.h>

long futex_sleep(volatile void *word)
{
	return static_cast<long>(__syscall_futex_sleep(reinterpret_cast<sysarg_t>(word)));
}

long futex_wakeup(volatile void *word)
{
	return static_cast<long>(__syscall_futex_wakeup(reinterpret_cast<sysarg_t>(word)));
}

void futex_wait(volatile void *word)
{
	// A refused sleep (no memory for the kernel's record) leaves the count taken: the wake-up
	// meant for this thread is still coming, so ask again.
	while (
	    (futex_sleep(word) & (ESYNCH_OK_ATOMIC | ESYNCH_OK_BLOCKED | ESYNCH_INTERRUPTED)) == 0)
		__syscall_thread_usleep(1000);
}

void mutex_lock(mutex_t *mtx)
{
	if (__atomic_fetch_add(&mtx->futex.count, 1, __ATOMIC_ACQUIRE) != 0)
		futex_wait(&mtx->futex.count);
}

bool mutex_trylock(mutex_t *mtx)
{
	int64_t unlocked = 0;
	return __atomic_compare_exchange_n(&mtx->futex.count, &unlocked, 1, false, __ATOMIC_ACQUIRE,
	    __ATOMIC_RELAXED);
}

void mutex_unlock(mutex_t *mtx)
{
	// Someone is waiting: the mutex passes straight to one of them.
	if (__atomic_sub_fetch(&mtx->futex.count, 1, __ATOMIC_RELEASE) != 0)
		futex_wakeup(&mtx->futex.count);
}

void semaphore_initialize(semaphore_t *sem, int64_t value)
{
	sem->futex.count = value;
}

void semaphore_down(semaphore_t *sem)
{
	if (__atomic_fetch_sub(&sem->futex.count, 1, __ATOMIC_ACQUIRE) <= 0)
		futex_wait(&sem->futex.count);
}

void semaphore_up(semaphore_t *sem)
{
	if (__atomic_fetch_add(&sem->futex.count, 1, __ATOMIC_RELEASE) < 0)
		futex_wakeup(&sem->futex.count);
}

void condvar_wait(condvar_t *cv, mutex_t *mtx)
{
	// Counted before the mutex goes, so a signal given under it finds this waiter.
	__atomic_add_fetch(&cv->waiters, 1, __ATOMIC_ACQ_REL);
	mutex_unlock(mtx);
	semaphore_down(&cv->sem);
	mutex_lock(mtx);
}

void condvar_signal(condvar_t *cv)
{
	int64_t waiters = __atomic_load_n(&cv->waiters, __ATOMIC_ACQUIRE);
	while (waiters > 0) {
		if (__atomic_compare_exchange_n(&cv->waiters, &waiters, waiters - 1, false,
		        __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
			semaphore_up(&cv->sem);
			return;
		}
	}
}

void condvar_broadcast(condvar_t *cv)
{
	int64_t waiters = __atomic_exchange_n(&cv->waiters, 0, __ATOMIC_ACQ_REL);
	for (int64_t i = 0; i < waiters; i++)
		semaphore_up(&cv->sem);
}
