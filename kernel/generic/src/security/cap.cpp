// Task capabilities: reading and writing them under the task's lock, and granting and revoking
// them from user space.
#include <security/cap.h>
#include <abi/errno.h>
#include <proc/task.h>
#include <the.h>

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

static sysarg_t errno_result(int rc)
{
	return static_cast<sysarg_t>(static_cast<int64_t>(rc));
}

// A task of another security context is as good as absent. Caller holds tasks_lock.
static task_t *cap_target_find(uint64_t taskid)
{
	task_t *task = task_find_by_id(taskid);
	if (!task || task->context != TASK->context)
		return nullptr;
	return task;
}

sysarg_t sys_cap_grant(uint64_t taskid, cap_t caps)
{
	if (!(cap_get(TASK) & CAP_CAP))
		return errno_result(EPERM);

	irq_spinlock_lock(&tasks_lock, true);
	task_t *task = cap_target_find(taskid);
	if (!task) {
		irq_spinlock_unlock(&tasks_lock, true);
		return errno_result(ENOENT);
	}
	irq_spinlock_lock(&task->lock, false);
	task->capabilities |= caps;
	irq_spinlock_unlock(&task->lock, false);
	irq_spinlock_unlock(&tasks_lock, true);
	return EOK;
}

sysarg_t sys_cap_revoke(uint64_t taskid, cap_t caps)
{
	irq_spinlock_lock(&tasks_lock, true);
	task_t *task = cap_target_find(taskid);
	if (!task) {
		irq_spinlock_unlock(&tasks_lock, true);
		return errno_result(ENOENT);
	}
	// Only a holder of CAP_CAP revokes, and only from itself: the target is the caller, so one
	// lock serves the check and the change.
	if (task != TASK) {
		irq_spinlock_unlock(&tasks_lock, true);
		return errno_result(EPERM);
	}
	irq_spinlock_lock(&task->lock, false);
	if (!(task->capabilities & CAP_CAP)) {
		irq_spinlock_unlock(&task->lock, false);
		irq_spinlock_unlock(&tasks_lock, true);
		return errno_result(EPERM);
	}
	task->capabilities &= ~caps;
	irq_spinlock_unlock(&task->lock, false);
	irq_spinlock_unlock(&tasks_lock, true);
	return EOK;
}
