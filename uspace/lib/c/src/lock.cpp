// A lock for the runtime's threads: compare-and-swap, sleeping a little while it is held.
#include <user/lock.h>
#include <user/syscall.h>

void ulock_lock(ulock_t *lock)
{
	while (__atomic_exchange_n(&lock->held, 1, __ATOMIC_ACQUIRE) != 0) {
		// The holder may be preempted; let it run instead of spinning out the quantum.
		__syscall_thread_usleep(100);
	}
}

void ulock_unlock(ulock_t *lock)
{
	__atomic_store_n(&lock->held, 0, __ATOMIC_RELEASE);
}
