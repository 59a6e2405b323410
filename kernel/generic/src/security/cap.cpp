// Reading and writing a task's capabilities under its lock.
#include <security/cap.h>
#include <proc/task.h>

void cap_set(task_t *task, cap_t caps)
{
	irq_spinlock_lock(&task->lock, true);
	task->capabilities = caps;
	irq_spinlock_unlock(&task->lock, true);
}

cap_t cap_get(task_t *task)
{
	irq_spinlock_lock(&task->lock, true);
	cap_t caps = task->capabilities;
	irq_spinlock_unlock(&task->lock, true);
	return caps;
}
