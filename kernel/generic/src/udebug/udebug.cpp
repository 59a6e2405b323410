// Debugging sessions: the records of a task and its threads, and the end of a session.
#include <udebug/udebug.h>
#include <abi/errno.h>
#include <debug.h>
#include <ipc/ipc.h>
#include <proc/task.h>
#include <proc/thread.h>
#include <the.h>

void udebug_task_init(udebug_task_t *ut)
{
	mutex_initialize(&ut->lock, MUTEX_PASSIVE);
	ut->dt_state = UDEBUG_TS_INACTIVE;
	ut->begin_call = nullptr;
	ut->not_stoppable_count = 0;
	ut->debugger = nullptr;
	ut->evmask = 0;
}

void udebug_thread_initialize(udebug_thread_t *ut)
{
	mutex_initialize(&ut->lock, MUTEX_PASSIVE);
	waitq_initialize(&ut->go_wq);
	condvar_initialize(&ut->active_cv);
	ut->go_call = nullptr;
	for (sysarg_t &arg : ut->syscall_args)
		arg = 0;
	ut->uspace_state = nullptr;
	ut->cur_event = 0;
	ut->go = false;
	ut->stoppable = true;
	ut->active = false;
	ut->ended = false;
}

int udebug_task_cleanup(task_t *task)
{
	ASSERT(mutex_locked(&task->udebug.lock));
	if (task->udebug.dt_state != UDEBUG_TS_BEGINNING &&
	    task->udebug.dt_state != UDEBUG_TS_ACTIVE)
		return EINVAL;
	task->udebug.dt_state = UDEBUG_TS_INACTIVE;
	task->udebug.debugger = nullptr;
	return EOK;
}

void udebug_call_receive(call_t *call)
{
	ipc_set_retval(&call->data, ENOTSUP);
	ipc_answer(&TASK->kb.box, call);
}
