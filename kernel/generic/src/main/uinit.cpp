// The first kernel code of every user thread: takes the entry record and enters user mode.
#include <main/uinit.h>
#include <abi/uarg.h>
#include <arch/userspace.h>
#include <mm/slab.h>
#include <proc/task.h>
#include <proc/thread.h>
#include <the.h>

void uinit(void *arg)
{
	thread_detach(THREAD);

	// The stoppable section of a thread's start-up ends: a thread of a debugged task may stop
	// here before its first user instruction.
	udebug_thread_start();

	uspace_arg_t uarg = *static_cast<uspace_arg_t *>(arg);
	uarg.thread_function = 0;
	uarg.thread_arg = 0;
	free(arg);

	// A thread of a task that is being killed never runs user code.
	if (THREAD->interrupted)
		thread_exit();

	userspace(&uarg);
}
