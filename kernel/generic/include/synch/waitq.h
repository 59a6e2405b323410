// Wait queues: the one primitive with which a thread blocks.
#pragma once

#include <typedefs.h>
#include <adt/list.h>
#include <synch/spinlock.h>
#include <synch/synch.h>

struct thread_t;

enum wakeup_mode_t {
	WAKEUP_FIRST = 0,
	WAKEUP_ALL = 1,
};

struct waitq_t {
	irq_spinlock_t lock;
	int32_t missed_wakeups;  // wake-ups that found nobody asleep and were not yet consumed
	link_t sleepers;         // threads in arrival order, through thread_t::wq_link
};

void waitq_initialize(waitq_t *wq);
int waitq_sleep_timeout(waitq_t *wq, uint32_t usec, int flags);
ipl_t waitq_sleep_prepare(waitq_t *wq);
int waitq_sleep_timeout_unsafe(waitq_t *wq, uint32_t usec, int flags);
void waitq_sleep_finish(waitq_t *wq, int rc, ipl_t ipl);
void waitq_wakeup(waitq_t *wq, wakeup_mode_t mode);
void _waitq_wakeup_unsafe(waitq_t *wq, wakeup_mode_t mode);
void waitq_sleep_timed_out(void *thread);
void waitq_interrupt_sleep(thread_t *thread);
void waitq_unsleep(waitq_t *wq);
int32_t waitq_count_get(waitq_t *wq);
void waitq_count_set(waitq_t *wq, int32_t val);

inline int waitq_sleep(waitq_t *wq)
{
	return waitq_sleep_timeout(wq, SYNCH_NO_TIMEOUT, SYNCH_FLAGS_NONE);
}
