// Kernel events: one subscriber each, first come first served.
#include <ipc/event.h>
#include <abi/errno.h>
#include <debug.h>
#include <ipc/ipc.h>
#include <mm/frame.h>
#include <proc/task.h>
#include <synch/spinlock.h>
#include <the.h>

namespace {

struct event_t {
	spinlock_t lock;
	answerbox_t *answerbox;
	sysarg_t method;
	uint64_t counter;  // notifications sent since the subscription
};

event_t events[EVENT_END];

}  // namespace

void event_init()
{
	for (event_t &ev : events) {
		spinlock_initialize(&ev.lock, "event.lock");
		ev.answerbox = nullptr;
		ev.method = 0;
		ev.counter = 0;
	}
}

sysarg_t sys_event_subscribe(sysarg_t evno, sysarg_t method)
{
	if (evno >= EVENT_END)
		return static_cast<sysarg_t>(ELIMIT);
	event_t &ev = events[evno];
	int rc = EEXISTS;
	ipl_t ipl = interrupts_disable();
	spinlock_lock(&ev.lock);
	if (ev.answerbox == nullptr) {
		ev.answerbox = &TASK->answerbox;
		ev.method = method;
		ev.counter = 0;
		rc = EOK;
	}
	spinlock_unlock(&ev.lock);
	interrupts_restore(ipl);
	return static_cast<sysarg_t>(static_cast<int64_t>(rc));
}

bool event_is_subscribed(event_type_t evno)
{
	ASSERT(evno < EVENT_END);
	return __atomic_load_n(&events[evno].answerbox, __ATOMIC_RELAXED) != nullptr;
}

void event_notify(event_type_t evno, sysarg_t a1, sysarg_t a2, sysarg_t a3, sysarg_t a4,
    sysarg_t a5)
{
	ASSERT(evno < EVENT_END);
	event_t &ev = events[evno];
	ipl_t ipl = interrupts_disable();
	spinlock_lock(&ev.lock);
	if (ev.answerbox) {
		call_t *call = ipc_call_alloc(FRAME_ATOMIC);
		if (call) {
			// Nobody sent it and nobody collects an answer.
			call->sender = nullptr;
			call->callerbox = nullptr;
			call->flags |= IPC_CALL_NOTIF;
			call->priv = ev.counter + 1;
			ipc_set_arg(&call->data, 0, ev.method);
			ipc_set_arg(&call->data, 1, a1);
			ipc_set_arg(&call->data, 2, a2);
			ipc_set_arg(&call->data, 3, a3);
			ipc_set_arg(&call->data, 4, a4);
			ipc_set_arg(&call->data, 5, a5);
			// A full box drops it, as a shortage does: the count stays.
			if (ipc_answerbox_notify(ev.answerbox, call))
				ev.counter++;
			else
				ipc_call_free(call);
		}
	}
	spinlock_unlock(&ev.lock);
	interrupts_restore(ipl);
}

void event_cleanup_answerbox(answerbox_t *box)
{
	for (event_t &ev : events) {
		ipl_t ipl = interrupts_disable();
		spinlock_lock(&ev.lock);
		if (ev.answerbox == box) {
			ev.answerbox = nullptr;
			ev.method = 0;
			ev.counter = 0;
		}
		spinlock_unlock(&ev.lock);
		interrupts_restore(ipl);
	}
}
