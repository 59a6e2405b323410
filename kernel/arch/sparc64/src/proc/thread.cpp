// Platform hooks of thread records: the user register-window buffer.
#include <proc/thread.h>
#include <mm/slab.h>

void thr_constructor_arch(thread_t *thread)
{
	thread->arch.uspace_window_buffer = 0;
}

void thr_destructor_arch(thread_t *thread)
{
	if (thread->arch.uspace_window_buffer != 0) {
		uintptr_t uwb =
		    thread->arch.uspace_window_buffer & ~static_cast<uintptr_t>(UWB_BYTES - 1);
		free(reinterpret_cast<void *>(uwb));
	}
}

void thread_create_arch(thread_t *thread)
{
	if ((thread->flags & THREAD_FLAG_USPACE) && thread->arch.uspace_window_buffer == 0) {
		// The heap's 1 KiB cache hands out blocks aligned to their size.
		thread->arch.uspace_window_buffer =
		    reinterpret_cast<uintptr_t>(malloc(UWB_BYTES, 0));
	} else {
		thread->arch.uspace_window_buffer &= ~static_cast<uintptr_t>(UWB_BYTES - 1);
	}
}
