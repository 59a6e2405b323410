// The task system calls: identifier, name, kill, exit.
#include <proc/task.h>
#include <proc/thread.h>
#include <abi/errno.h>
#include <lib/str.h>
#include <syscall/copy.h>
#include <syscall/syscall.h>
#include <the.h>

sysarg_t sys_task_get_id()
{
	return TASK->taskid;
}

sysarg_t sys_task_set_name(const char *uspace_name, size_t name_len)
{
	if (name_len > TASK_NAME_BUFLEN - 1)
		name_len = TASK_NAME_BUFLEN - 1;

	char namebuf[TASK_NAME_BUFLEN];
	int rc = copy_from_uspace(namebuf, uspace_name, name_len);
	if (rc != EOK)
		return static_cast<sysarg_t>(rc);
	namebuf[name_len] = '\0';

	// Threads named "uinit" show the task's name, so the thread listing reads it too.
	irq_spinlock_lock(&tasks_lock, true);
	irq_spinlock_lock(&TASK->lock, false);
	irq_spinlock_lock(&threads_lock, false);
	str_cpy(TASK->name, TASK_NAME_BUFLEN, namebuf);
	irq_spinlock_unlock(&threads_lock, false);
	irq_spinlock_unlock(&TASK->lock, false);
	irq_spinlock_unlock(&tasks_lock, true);
	return EOK;
}

sysarg_t sys_task_kill(const uint64_t *uspace_taskid)
{
	uint64_t taskid;
	int rc = copy_from_uspace(&taskid, uspace_taskid, sizeof(taskid));
	if (rc != EOK)
		return static_cast<sysarg_t>(rc);

	// A task of another security context is not the caller's to see.
	irq_spinlock_lock(&tasks_lock, true);
	task_t *task = task_find_by_id(taskid);
	bool foreign = task && task->context != TASK->context;
	irq_spinlock_unlock(&tasks_lock, true);
	if (foreign && taskid != 1)
		return static_cast<sysarg_t>(ENOENT);

	return static_cast<sysarg_t>(task_kill(taskid));
}

void sys_task_exit(bool notify)
{
	task_kill_self(notify);
}
