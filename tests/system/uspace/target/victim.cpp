// The task the killer kills: it sleeps in small steps (or, built with SPIN_IN_SYSCALLS, makes
// null system calls back to back) and would say so if it ever got through.
#include <user/stdio.h>
#include <user/syscall.h>
#include <user/task.h>
#include <user/thread.h>

int main()
{
	printf("victim: task %lu waiting\n", task_get_id());
#ifdef SPIN_IN_SYSCALLS
	// Long enough for the killer to come, if it ever gets the processor.
	for (sysarg_t i = 0; i < 1000000; i++)
		(void) __syscall_tls_set(i);
#else
	for (int i = 0; i < 1000; i++)
		thread_usleep(1000);
#endif
	printf("victim: still alive\n");
	return 0;
}
