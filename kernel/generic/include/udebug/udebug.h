// Debugging of user tasks: the records a debugging session keeps per task and per thread, and
// the hooks through which the target's threads cooperate.
#pragma once

#include <typedefs.h>
#include <abi/udebug.h>
#include <synch/condvar.h>
#include <synch/mutex.h>
#include <synch/waitq.h>

struct istate_t;
struct call_t;
struct task_t;
struct thread_t;

enum udebug_task_state_t : uint32_t {
	UDEBUG_TS_INACTIVE = 0,
	UDEBUG_TS_BEGINNING = 1,  // begin requested, waiting for every thread to be stoppable
	UDEBUG_TS_ACTIVE = 2,
};

struct udebug_task_t {
	mutex_t lock;  // this record; while held, every thread whose `active` is set exists
	udebug_task_state_t dt_state;
	call_t *begin_call;
	uint32_t not_stoppable_count;
	task_t *debugger;
	uint32_t evmask;
};

struct udebug_thread_t {
	mutex_t lock;  // taken after the task's, never before
	waitq_t go_wq;
	call_t *go_call;
	sysarg_t syscall_args[6];
	istate_t *uspace_state;  // user state saved by the current trap; null outside one
	uint32_t cur_event;
	bool go;
	bool stoppable;
	bool active;
	bool ended;  // passed its thread-end event
	condvar_t active_cv;
};

void udebug_task_init(udebug_task_t *ut);
void udebug_thread_initialize(udebug_thread_t *ut);

// Ends the task's session; the caller holds task->udebug.lock. EOK, or EINVAL without one.
[[nodiscard]] int udebug_task_cleanup(task_t *task);
// Serves one IPC_M_DEBUG_ALL request in the target's kernel-box thread.
void udebug_call_receive(call_t *call);
