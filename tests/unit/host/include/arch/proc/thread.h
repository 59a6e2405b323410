// Host stand-in for the platform part of a thread.
#pragma once

#include <typedefs.h>

struct thread_arch_t {
	uintptr_t uspace_window_buffer;
};
