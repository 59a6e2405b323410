// Phone slots of a task and the lookup of dispatched calls by identifier.
#include <ipc/ipcrsc.h>
#include <ipc/ipc.h>
#include <debug.h>
#include <proc/task.h>
#include <the.h>

int phone_alloc(task_t *task)
{
	irq_spinlock_lock(&task->lock, true);
	// A task whose IPC is torn down takes no new connection.
	if (task->answerbox.closed) {
		irq_spinlock_unlock(&task->lock, true);
		return -1;
	}
	int phoneid = phone_slot_pick(task->phones, IPC_MAX_PHONES);
	irq_spinlock_unlock(&task->lock, true);
	return phoneid;
}

void phone_dealloc(int phoneid)
{
	phone_t *phone = &TASK->phones[phoneid];
	ASSERT(phone->state == IPC_PHONE_CONNECTING);
	phone->state = IPC_PHONE_FREE;
}

bool phone_connect(int phoneid, answerbox_t *box)
{
	phone_t *phone = &TASK->phones[phoneid];
	ASSERT(phone->state == IPC_PHONE_CONNECTING);
	if (ipc_phone_connect(phone, box))
		return true;
	// The box closed: the slot goes back instead of staying slammed.
	mutex_lock(&phone->lock);
	phone->state = IPC_PHONE_FREE;
	phone->callee = nullptr;
	mutex_unlock(&phone->lock);
	return false;
}

call_t *get_call(sysarg_t callid)
{
	answerbox_t *box = &TASK->answerbox;
	// The box's lock for the look-up only, with interrupts off, which neither sleeps nor
	// switches: on the one processor nothing else runs meanwhile, so of the lock operations
	// only their checks are made (irq_spinlock_brief).
	ipl_t ipl = interrupts_disable();
	irq_spinlock_brief(&box->lock);
	for (call_t *call : box->dispatched_calls) {
		if (reinterpret_cast<sysarg_t>(call) == callid) {
			list_remove(&call->link);
			interrupts_restore(ipl);
			return call;
		}
	}
	interrupts_restore(ipl);
	return nullptr;
}

phone_t *phone_get(sysarg_t phoneid)
{
	return phoneid < IPC_MAX_PHONES ? &TASK->phones[phoneid] : nullptr;
}
