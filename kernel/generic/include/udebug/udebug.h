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

// Hooks of the current user thread. Stopping points bracket where it blocks in the kernel.
void udebug_stoppable_begin();
void udebug_stoppable_end();
// Before a new user thread first enters user mode.
void udebug_thread_start();
void udebug_syscall_event(const sysarg_t args[6], sysarg_t id, sysarg_t rc, bool end_variant);
// Attaches a new user thread of the current task; a debugger of the creator hears of it.
void udebug_thread_b_event_attach(thread_t *thread, task_t *task);
// On exit: the thread leaves the session for good.
void udebug_thread_e_event();
// A faulting thread of a task whose faults are watched: parked until a debugger attended to it.
void udebug_thread_fault();

// After a preemption that interrupted user code: a stopping point, so that a debugger can stop
// a thread that computes without system calls.
void udebug_before_thread_runs();

// A user thread's wait in the kernel, as a stopping point; kernel threads have none.
[[nodiscard]] bool udebug_wait_begin();
void udebug_wait_end(bool stoppable);

// Whether the current task is being debugged (read without the lock, for the fast paths).
bool udebug_task_debugged(const udebug_task_t *ut);
inline bool udebug_task_debugged(const udebug_task_t *ut)
{
	return __atomic_load_n(&ut->dt_state, __ATOMIC_RELAXED) != UDEBUG_TS_INACTIVE;
}
