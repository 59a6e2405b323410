// Futexes: the kernel's wait queues named by a word of user memory. The kernel never reads the
// word; the runtime's locks keep their count in it and enter the kernel only to sleep or wake.
#pragma once

#include <stdint.h>

// What sys_futex_sleep answers when it slept (one bit each), besides ENOENT and ENOMEM.
constexpr long ESYNCH_INTERRUPTED = 4;  // the task is being killed
constexpr long ESYNCH_OK_ATOMIC = 8;    // a wake-up was waiting: no sleep at all
constexpr long ESYNCH_OK_BLOCKED = 16;  // slept until a wake-up

struct futex_t {
	volatile int64_t count;
};

// The two system calls as they are: the kernel's answer.
long futex_sleep(volatile void *word);
long futex_wakeup(volatile void *word);

// Sleeps until a wake-up is consumed; retried when the kernel could not take the sleep.
void futex_wait(volatile void *word);
