// The thread system calls: create, exit, identifier, sleep.
#include <proc/thread.h>
#include <abi/errno.h>
#include <abi/uarg.h>
#include <main/uinit.h>
#include <mm/slab.h>
#include <syscall/copy.h>
#include <syscall/syscall.h>
#include <the.h>
#include <udebug/udebug.h>

sysarg_t sys_thread_create(const uspace_arg_t *uspace_uarg, const char *uspace_name,
    size_t name_len, uint64_t *uspace_thread_id)
{
	if (name_len > THREAD_NAME_BUFLEN - 1)
		name_len = THREAD_NAME_BUFLEN - 1;

	char namebuf[THREAD_NAME_BUFLEN];
	int rc = copy_from_uspace(namebuf, uspace_name, name_len);
	if (rc != EOK)
		return static_cast<sysarg_t>(rc);
	namebuf[name_len] = '\0';

	uspace_arg_t *kernel_uarg = static_cast<uspace_arg_t *>(malloc(sizeof(uspace_arg_t), 0));
	rc = copy_from_uspace(kernel_uarg, uspace_uarg, sizeof(uspace_arg_t));
	if (rc != EOK) {
		free(kernel_uarg);
		return static_cast<sysarg_t>(rc);
	}

	thread_t *thread = thread_create(uinit, kernel_uarg, TASK,
	    THREAD_FLAG_USPACE | THREAD_FLAG_NOATTACH, namebuf, false);
	if (!thread) {
		free(kernel_uarg);
		return static_cast<sysarg_t>(ENOMEM);
	}

	if (uspace_thread_id) {
		rc = copy_to_uspace(uspace_thread_id, &thread->tid, sizeof(thread->tid));
		if (rc != EOK) {
			thread_discard(thread);
			free(kernel_uarg);
			return static_cast<sysarg_t>(rc);
		}
	}

	// A debugger hears of the new thread as it joins the task.
	udebug_thread_b_event_attach(thread, TASK);
	thread_ready(thread);
	return 0;
}

void sys_thread_exit(int)
{
	thread_exit();
}

sysarg_t sys_thread_get_id(uint64_t *uspace_thread_id)
{
	return static_cast<sysarg_t>(
	    copy_to_uspace(uspace_thread_id, &THREAD->tid, sizeof(THREAD->tid)));
}

sysarg_t sys_thread_usleep(uint32_t usec)
{
	thread_usleep(usec);
	return 0;
}
