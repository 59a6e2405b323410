// The memory an IPC operation reads and writes for the thread running it.
#include <ipc/ipc_uspace.h>
#include <abi/errno.h>
#include <lib/memfnc.h>
#include <mm/as.h>
#include <proc/task.h>
#include <proc/thread.h>
#include <syscall/copy.h>
#include <the.h>

int ipc_copy_from(void *dst, uintptr_t src, size_t size)
{
	if (size == 0)
		return EOK;
	if (ipc_user_thread())
		return copy_from_uspace(dst, reinterpret_cast<const void *>(src), size);
	if (src == 0)
		return EPERM;
	memcpy(dst, reinterpret_cast<const void *>(src), size);
	return EOK;
}

int ipc_copy_to(uintptr_t dst, const void *src, size_t size)
{
	if (size == 0)
		return EOK;
	if (ipc_user_thread())
		return copy_to_uspace(reinterpret_cast<void *>(dst), src, size);
	if (dst == 0)
		return EPERM;
	memcpy(reinterpret_cast<void *>(dst), src, size);
	return EOK;
}

size_t ipc_area_get_size(uintptr_t base)
{
	return as_area_get_size(base);
}

int ipc_area_share(task_t *src, uintptr_t src_base, size_t size, task_t *dst, uintptr_t dst_base,
    unsigned int flags)
{
	// Each task's lock is held only to read its address-space pointer.
	irq_spinlock_lock(&src->lock, true);
	as_t *src_as = src->as;
	irq_spinlock_unlock(&src->lock, true);
	irq_spinlock_lock(&dst->lock, true);
	as_t *dst_as = dst->as;
	irq_spinlock_unlock(&dst->lock, true);
	return as_area_share(src_as, src_base, size, dst_as, dst_base, flags);
}
