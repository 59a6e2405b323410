// The task calls.
#include <user/task.h>
#include <user/start.h>
#include <user/string.h>
#include <user/syscall.h>

uint64_t task_get_id()
{
	return __syscall_task_get_id();
}

long task_set_name(const char *name)
{
	return static_cast<long>(__syscall_task_set_name(sysarg(name), strlen(name)));
}

long task_kill(uint64_t id)
{
	return static_cast<long>(__syscall_task_kill(sysarg(&id)));
}

void task_exit()
{
	__syscall_task_exit(0);
	__builtin_unreachable();
}

void exit(int)
{
	task_exit();
}
