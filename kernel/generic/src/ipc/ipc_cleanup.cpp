// IPC tear-down of a dying task, and what a destroyed task leaves of its IPC.
#include <ipc/ipc.h>
#include <ipc/event.h>
#include <ipc/irq.h>
#include <ipc/kbox.h>
#include <ipc/sysipc.h>
#include <abi/errno.h>
#include <debug.h>
#include <mm/slab.h>
#include <proc/task.h>
#include <synch/synch.h>
#include <the.h>

// How long the tear-down waits for an answer before it looks at its phones again: the last
// count of a phone that forwarded with route-from-me drops where the answer is delivered, in
// another task's box, so no wake-up reaches this one.
static constexpr uint32_t IPC_CLEANUP_RESCAN_USEC = 10000;

// Answers with EHANGUP every request the dying task's box still holds, one at a time.
static void ipc_cleanup_requests(answerbox_t *box)
{
	for (;;) {
		call_t *call = ipc_answerbox_take_request(box);
		if (!call)
			return;

		if (call->buffer) {
			free(call->buffer);
			call->buffer = nullptr;
		}
		ipc_data_t olddata = call->data;
		bool needs_olddata = answer_needs_olddata(ipc_get_method(&call->data));
		ipc_set_retval(&call->data, EHANGUP);
		(void) answer_preprocess(call, needs_olddata ? &olddata : nullptr);
		_ipc_answer_free_call(call);
	}
}

// One pass over the dying task's phones: frees what can be freed, hangs up what got connected.
// True when some phone still waits for answers.
static bool ipc_cleanup_scan_phones(task_t *task, bool *connecting)
{
	bool busy = false;
	*connecting = false;
	for (size_t i = 0; i < IPC_MAX_PHONES; i++) {
		phone_t *phone = &task->phones[i];
		mutex_lock(&phone->lock);
		switch (phone->state) {
		case IPC_PHONE_CONNECTED:
			mutex_unlock(&phone->lock);
			(void) ipc_phone_hangup(phone);
			busy = true;
			continue;
		case IPC_PHONE_SLAMMED:
			// No message: the other side is gone already.
			phone->state = IPC_PHONE_HUNGUP;
			[[fallthrough]];
		case IPC_PHONE_HUNGUP:
			if (atomic_get(&phone->active_calls) == 0) {
				phone->state = IPC_PHONE_FREE;
				phone->callee = nullptr;
			} else {
				busy = true;
			}
			break;
		case IPC_PHONE_CONNECTING:
			*connecting = true;
			break;
		case IPC_PHONE_FREE:
			break;
		}
		mutex_unlock(&phone->lock);
	}
	return busy;
}

// Frees what the box still holds once nothing can arrive any more: answers put back after a
// failed copy, notifications.
static void ipc_cleanup_drain(answerbox_t *box)
{
	for (;;) {
		irq_spinlock_lock(&box->lock, true);
		irq_spinlock_lock(&box->irq_lock, false);
		call_t *call = box->irq_notifs.first();
		if (call) {
			list_remove(&call->link);
			box->irq_notif_count--;
		}
		irq_spinlock_unlock(&box->irq_lock, false);
		if (!call && (call = box->answers.first())) {
			list_remove(&call->link);
			if (!(call->flags & IPC_CALL_COLLECTED))
				atomic_dec(
				    &reinterpret_cast<phone_t *>(call->data.phone)->active_calls);
		}
		irq_spinlock_unlock(&box->lock, true);
		if (!call)
			return;
		if ((call->flags & IPC_CALL_ANSWERED) && !(call->flags & IPC_CALL_COLLECTED))
			(void) process_answer(call);
		ipc_call_free(call);
	}
}

void ipc_cleanup()
{
	task_t *task = TASK;
	answerbox_t *box = &task->answerbox;

	// Nothing connects to the box from here on, and no slot of the task is handed out.
	irq_spinlock_lock(&task->lock, true);
	irq_spinlock_lock(&box->lock, false);
	box->closed = true;
	irq_spinlock_unlock(&box->lock, false);
	irq_spinlock_unlock(&task->lock, true);
	if (ipc_phone_0 == box)
		ipc_phone_0 = nullptr;

	for (size_t i = 0; i < IPC_MAX_PHONES; i++)
		(void) ipc_phone_hangup(&task->phones[i]);

	// Debuggers lose the task, and the kernel events their subscriber.
	ipc_kbox_cleanup();
	event_cleanup_answerbox(box);
	ipc_irq_cleanup(box);

	ipc_answerbox_slam_phones(box, false);
	ipc_cleanup_requests(box);

	// Synchronous calls cut short by an interruption: their one answer still comes.
	for (;;) {
		irq_spinlock_lock(&task->lock, true);
		link_t *link = list_first(&task->sync_box_head);
		if (link)
			list_remove(link);
		irq_spinlock_unlock(&task->lock, true);
		if (!link)
			break;
		answerbox_t *sync_box = list_get_instance(link, answerbox_t, sync_box_link);
		call_t *call = ipc_wait_for_call(sync_box, SYNCH_NO_TIMEOUT, SYNCH_FLAGS_NONE);
		ASSERT(call->flags & IPC_CALL_ANSWERED);
		(void) process_answer(call);
		ipc_call_free(call);
		ipc_sync_box_free(sync_box);
	}
	ipc_sync_spare_free(task);

	for (;;) {
		bool connecting;
		if (ipc_cleanup_scan_phones(task, &connecting)) {
			call_t *call =
			    ipc_wait_for_call(box, IPC_CLEANUP_RESCAN_USEC, SYNCH_FLAGS_NONE);
			if (call) {
				ASSERT((call->flags & IPC_CALL_ANSWERED) ||
				    (call->flags & IPC_CALL_NOTIF));
				if ((call->flags & IPC_CALL_ANSWERED) &&
				    !(call->flags & IPC_CALL_COLLECTED))
					(void) process_answer(call);
				ipc_call_free(call);
			}
			continue;
		}
		if (!connecting)
			break;
		// Reservations nobody will complete any more.
		for (size_t i = 0; i < IPC_MAX_PHONES; i++) {
			phone_t *phone = &task->phones[i];
			mutex_lock(&phone->lock);
			if (phone->state == IPC_PHONE_CONNECTING)
				phone->state = IPC_PHONE_FREE;
			mutex_unlock(&phone->lock);
		}
	}

	ipc_cleanup_drain(box);
}

void ipc_task_init(task_t *task)
{
	ipc_answerbox_init(&task->answerbox, task);
	for (size_t i = 0; i < IPC_MAX_PHONES; i++)
		ipc_phone_init(&task->phones[i]);
	list_initialize(&task->sync_box_head);
	task->ipc_info = {};
}

void ipc_task_destroy(task_t *task)
{
	// A task that tore its IPC down has nothing left here. One that never did (it had no user
	// threads) leaves no link behind in another task's box, and no phone of another task
	// pointing at this box.
	for (size_t i = 0; i < IPC_MAX_PHONES; i++) {
		phone_t *phone = &task->phones[i];
		if (phone->state != IPC_PHONE_CONNECTED)
			continue;
		answerbox_t *callee = phone->callee;
		irq_spinlock_lock(&callee->lock, true);
		if (link_in_use(&phone->link))
			list_remove(&phone->link);
		irq_spinlock_unlock(&callee->lock, true);
		phone->state = IPC_PHONE_FREE;
	}
	irq_spinlock_lock(&task->answerbox.lock, true);
	task->answerbox.closed = true;
	irq_spinlock_unlock(&task->answerbox.lock, true);
	ipc_answerbox_slam_phones(&task->answerbox, false);
	ipc_sync_spare_free(task);
}
