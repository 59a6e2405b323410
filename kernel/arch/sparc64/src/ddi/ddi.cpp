// I/O space on sun4v: devices are reached through memory mappings only, so there is nothing to
// enable.
#include <ddi/ddi.h>
#include <debug.h>
#include <proc/task.h>

int ddi_iospace_enable_arch(task_t *task, uintptr_t, size_t)
{
	ASSERT(irq_spinlock_locked(&task->lock));
	return 0;
}
