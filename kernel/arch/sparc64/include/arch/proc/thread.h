// The platform part of a thread: the user register-window buffer.
#pragma once

#include <typedefs.h>
// The buffer's size (UWB_BYTES) is the trap entry's.
#include <arch/trap_frame.h>

// Buffer for user windows that could not be spilled to the user stack; its low bits hold the
// fill index, so the buffer is aligned to its size.

struct thread_arch_t {
	uintptr_t uspace_window_buffer;
};
