// Counting semaphores over wait queues.
#include <synch/semaphore.h>

void semaphore_initialize(semaphore_t *sem, int32_t val)
{
	waitq_initialize(&sem->wq);
	waitq_count_set(&sem->wq, val);
}

int _semaphore_down_timeout(semaphore_t *sem, uint32_t usec, int flags)
{
	return waitq_sleep_timeout(&sem->wq, usec, flags);
}

void semaphore_up(semaphore_t *sem)
{
	waitq_wakeup(&sem->wq, WAKEUP_FIRST);
}

int32_t semaphore_count_get(semaphore_t *sem)
{
	return waitq_count_get(&sem->wq);
}
