// The kernel box of a task: a second box, served by a kernel thread inside the task, through
// which a debugger reaches it.
#pragma once

#include <typedefs.h>
#include <ipc/ipc.h>
#include <synch/mutex.h>

struct thread_t;
struct task_t;

struct kbox_t {
	answerbox_t box;
	thread_t *thread;      // the kbox thread, null while there is none
	mutex_t cleanup_lock;  // connecting against the thread's last pass and the tear-down
	bool finished;         // the task's IPC is torn down: nobody connects any more
};

void ipc_kbox_init(task_t *task);
// A new phone of the current task to task `taskid`'s kernel box: its id, or ENOENT, EPERM,
// EINVAL (the task is being torn down), ELIMIT (no free phone), ENOMEM.
[[nodiscard]] int ipc_connect_kbox(uint64_t taskid);
sysarg_t sys_ipc_connect_kbox(sysarg_t taskid);
// The current, dying task's kernel box: its phones slammed, its thread ended, its requests
// answered.
void ipc_kbox_cleanup();
