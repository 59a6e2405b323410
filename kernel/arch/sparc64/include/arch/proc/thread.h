// The platform part of a thread: the user register-window buffer.
#pragma once

#include <typedefs.h>

// 1 KiB buffer for user windows that could not be spilled to the user stack; its low 10 bits
// hold the fill index, so the buffer is 1 KiB aligned.
#define UWB_SIZE 1024
#define UWB_ALIGNMENT 1024

struct thread_arch_t {
	uintptr_t uspace_window_buffer;
};
