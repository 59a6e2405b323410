// The memory an IPC operation reads and writes for the thread running it.
#pragma once

#include <typedefs.h>
#include <proc/thread.h>
#include <syscall/copy.h>
#include <the.h>

struct task_t;

// A user thread's addresses are its task's user memory, reached only through the user copies; a
// kernel thread's are kernel memory, where null stands for no memory. EOK or EPERM.
[[nodiscard]] int ipc_copy_from(void *dst, uintptr_t src, size_t size);
[[nodiscard]] int ipc_copy_to(uintptr_t dst, const void *src, size_t size);
// Whether the current thread's IPC addresses are user memory.
[[nodiscard]] inline bool ipc_user_thread()
{
	return THREAD && (THREAD->flags & THREAD_FLAG_USPACE);
}

// The same for message words (48 or 64 bytes), which user threads copy on a shorter path.
// Inline: every call and answer makes one or two.
[[nodiscard]] inline int ipc_copy_words_from(void *dst, uintptr_t src, size_t size)
{
	if (ipc_user_thread())
		return copy_words_from_uspace(dst, reinterpret_cast<const void *>(src), size);
	return ipc_copy_from(dst, src, size);
}

[[nodiscard]] inline int ipc_copy_words_to(uintptr_t dst, const void *src, size_t size)
{
	if (ipc_user_thread())
		return copy_words_to_uspace(reinterpret_cast<void *>(dst), src, size);
	return ipc_copy_to(dst, src, size);
}
// Size of the current task's area containing `base`, or 0.
[[nodiscard]] size_t ipc_area_get_size(uintptr_t base);
// Shares `size` bytes of src's area at src_base into dst at dst_base with at most `flags`.
[[nodiscard]] int ipc_area_share(task_t *src, uintptr_t src_base, size_t size, task_t *dst,
    uintptr_t dst_base, unsigned int flags);
