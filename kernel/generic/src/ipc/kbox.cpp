// The kernel box: debuggers' phones end here, and a kernel thread of the task serves them.
#include <ipc/kbox.h>
#include <abi/errno.h>
#include <debug.h>
#include <ipc/ipcrsc.h>
#include <ipc/sysipc.h>
#include <mm/slab.h>
#include <proc/task.h>
#include <proc/thread.h>
#include <synch/synch.h>
#include <the.h>
#include <udebug/udebug.h>

void ipc_kbox_init(task_t *task)
{
	ipc_answerbox_init(&task->kb.box, task);
	task->kb.thread = nullptr;
	mutex_initialize(&task->kb.cleanup_lock, MUTEX_PASSIVE);
	task->kb.finished = false;
}

// Answers a request nobody will serve, with what answer pre-processing releases for it.
static void kbox_refuse(call_t *call, int err)
{
	if (call->buffer) {
		free(call->buffer);
		call->buffer = nullptr;
	}
	ipc_data_t olddata = call->data;
	bool needs_olddata = answer_needs_olddata(ipc_get_method(&call->data));
	ipc_set_retval(&call->data, err);
	(void) answer_preprocess(call, needs_olddata ? &olddata : nullptr);
	_ipc_answer_free_call(call);
}

// A hang-up of a phone to the box: true when it was the last phone and the thread ends.
static bool kbox_proc_phone_hungup(call_t *call)
{
	task_t *task = TASK;
	// The debugger's own hang-up ends its session.
	mutex_lock(&task->udebug.lock);
	if (call->sender != nullptr && call->sender == task->udebug.debugger)
		(void) udebug_task_cleanup(task);
	mutex_unlock(&task->udebug.lock);

	// The tear-down's own wake-up notice has nobody to answer to.
	if (call->callerbox == nullptr)
		ipc_call_free(call);
	else
		ipc_answer(&task->kb.box, call);

	bool last = false;
	mutex_lock(&task->kb.cleanup_lock);
	irq_spinlock_lock(&task->lock, true);
	irq_spinlock_lock(&task->kb.box.lock, false);
	if (task->kb.box.connected_phones.empty()) {
		// Once the task is torn down, its tear-down joins the thread instead.
		if (!task->kb.finished) {
			thread_detach(THREAD);
			task->kb.thread = nullptr;
		}
		last = true;
	}
	irq_spinlock_unlock(&task->kb.box.lock, false);
	irq_spinlock_unlock(&task->lock, true);
	mutex_unlock(&task->kb.cleanup_lock);
	return last;
}

static void kbox_thread_proc(void *)
{
	answerbox_t *box = &TASK->kb.box;
	for (;;) {
		call_t *call = ipc_wait_for_call(box, SYNCH_NO_TIMEOUT, SYNCH_FLAGS_NONE);
		if (!call)
			continue;
		if (call->flags & (IPC_CALL_NOTIF | IPC_CALL_ANSWERED)) {
			// Nothing is sent from the kernel box and nothing subscribes it.
			ipc_call_free(call);
			continue;
		}
		switch (ipc_get_method(&call->data)) {
		case IPC_M_DEBUG_ALL:
			udebug_call_receive(call);
			break;
		case IPC_M_PHONE_HUNGUP:
			if (kbox_proc_phone_hungup(call))
				return;
			break;
		default:
			// Nobody here serves anything else; the sender must not wait for ever.
			irq_spinlock_lock(&box->lock, true);
			if (link_in_use(&call->link))
				list_remove(&call->link);
			irq_spinlock_unlock(&box->lock, true);
			kbox_refuse(call, ENOTSUP);
			break;
		}
	}
}

int ipc_connect_kbox(uint64_t taskid)
{
	if (taskid == 1)
		return EPERM;

	irq_spinlock_lock(&tasks_lock, true);
	task_t *task = task_find_by_id(taskid);
	// A task of another security context is not the caller's to see; one whose last
	// reference is gone is being destroyed.
	if (!task || task->context != TASK->context || atomic_get(&task->refcount) == 0) {
		irq_spinlock_unlock(&tasks_lock, true);
		return ENOENT;
	}
	task_hold(task);
	irq_spinlock_unlock(&tasks_lock, true);

	int rc;
	mutex_lock(&task->kb.cleanup_lock);
	if (task->kb.finished) {
		rc = EINVAL;
		goto out;
	}
	{
		int phoneid = phone_alloc(TASK);
		if (phoneid < 0) {
			rc = ELIMIT;
			goto out;
		}
		if (!phone_connect(phoneid, &task->kb.box)) {
			rc = EINVAL;
			goto out;
		}
		if (task->kb.thread == nullptr) {
			thread_t *kb_thread =
			    thread_create(kbox_thread_proc, nullptr, task, 0, "kbox", false);
			if (!kb_thread) {
				// The hang-up goes into a box nobody serves yet: the tear-down
				// answers it.
				(void) ipc_phone_hangup(&TASK->phones[phoneid]);
				rc = ENOMEM;
				goto out;
			}
			task->kb.thread = kb_thread;
			thread_ready(kb_thread);
		}
		rc = phoneid;
	}
out:
	mutex_unlock(&task->kb.cleanup_lock);
	task_release(task);
	return rc;
}

sysarg_t sys_ipc_connect_kbox(sysarg_t taskid)
{
	return static_cast<sysarg_t>(static_cast<int64_t>(ipc_connect_kbox(taskid)));
}

void ipc_kbox_cleanup()
{
	task_t *task = TASK;
	answerbox_t *box = &task->kb.box;

	mutex_lock(&task->kb.cleanup_lock);
	task->kb.finished = true;
	bool have_thread = task->kb.thread != nullptr;
	mutex_unlock(&task->kb.cleanup_lock);

	irq_spinlock_lock(&box->lock, true);
	box->closed = true;
	irq_spinlock_unlock(&box->lock, true);

	// The hang-up notices wake the thread, which ends when no phone is left.
	ipc_answerbox_slam_phones(box, have_thread);
	if (have_thread) {
		// A notice of its own, in case no phone was connected any more.
		call_t *notice = ipc_call_alloc(0);
		notice->sender = nullptr;
		notice->callerbox = nullptr;
		ipc_set_arg(&notice->data, 0, IPC_M_PHONE_HUNGUP);
		irq_spinlock_lock(&box->lock, true);
		box->calls.append(notice);
		irq_spinlock_unlock(&box->lock, true);
		waitq_wakeup(&box->wq, WAKEUP_FIRST);
	}

	// A slammed phone is not the debugger's own hang-up: the session ends here.
	mutex_lock(&task->udebug.lock);
	(void) udebug_task_cleanup(task);
	mutex_unlock(&task->udebug.lock);

	if (have_thread) {
		thread_t *kb_thread = task->kb.thread;
		(void) thread_join(kb_thread);
		thread_detach(kb_thread);
		task->kb.thread = nullptr;
	}

	// What nobody will serve any more.
	for (;;) {
		call_t *call = ipc_answerbox_take_request(box);
		if (!call)
			break;
		if (call->callerbox == nullptr) {
			ipc_call_free(call);
			continue;
		}
		kbox_refuse(call, EHANGUP);
	}
}
