// A lock for the runtime's shared state between the task's threads.
#pragma once

#include <stdint.h>

struct ulock_t {
	volatile uint64_t held;
};

void ulock_lock(ulock_t *lock);
void ulock_unlock(ulock_t *lock);
