// IPC core: phones, answer boxes and the calls that travel between them.
#pragma once

#include <typedefs.h>
#include <abi/ipc.h>
#include <adt/list.h>
#include <atomic.h>
#include <synch/mutex.h>
#include <synch/spinlock.h>
#include <synch/synch.h>
#include <synch/waitq.h>
#include <udebug/udebug.h>

struct task_t;
struct answerbox_t;

// Call flags.
constexpr uint32_t IPC_CALL_ANSWERED = 1;        // the call carries an answer
constexpr uint32_t IPC_CALL_DISCARD_ANSWER = 2;  // nobody collects the answer: freed on arrival
constexpr uint32_t IPC_CALL_FORWARDED = 4;       // forwarded at least once
constexpr uint32_t IPC_CALL_CONN_ME_TO = 8;      // priv: the sender's phone reserved for it
constexpr uint32_t IPC_CALL_NOTIF = 16;          // an IRQ or event notification
// Request processing reserved the phone in argument 5 in the receiving task (connect-to-me).
constexpr uint32_t IPC_CALL_PHONE_RESERVED = 32;
// Pre-processing connected a phone of the receiving task (priv) for a clone that has not yet
// reached the receiver's box.
constexpr uint32_t IPC_CALL_CLONE_PENDING = 64;
// The wait already counted this item and ran answer processing on it (it went back to the box
// because its copy to user space failed).
constexpr uint32_t IPC_CALL_COLLECTED = 128;

// Phone states.
enum ipc_phone_state_t : uint32_t {
	IPC_PHONE_FREE = 0,
	IPC_PHONE_CONNECTING = 1,  // reserved while a connection is negotiated
	IPC_PHONE_CONNECTED = 2,
	IPC_PHONE_HUNGUP = 3,   // by its owner; may still have unanswered calls
	IPC_PHONE_SLAMMED = 4,  // disconnected by the receiving side
};

// A box takes at most this many queued notifications; more are dropped.
constexpr size_t IPC_MAX_QUEUED_NOTIFS = 64;

struct phone_t {
	mutex_t lock;
	link_t link;          // in callee->connected_phones while connected
	answerbox_t *callee;  // kept after hang-up and slam
	ipc_phone_state_t state;
	atomic_t active_calls;  // sent and not yet collected as answers
};

struct call_t {
	link_t link;  // in exactly one box list at a time
	uint32_t flags;
	task_t *sender;
	answerbox_t *callerbox;  // where the answer goes
	sysarg_t priv;
	ipc_data_t data;
	uint8_t *buffer;        // kernel copy of a data transfer, owned by the call
	phone_t *caller_phone;  // phone word saved by the first route-from-me forward
};

STATIC_ASSERT(sizeof(call_t) == 128);
// The identifier handed to user space is the record's address; its two low bits carry the kind.
STATIC_ASSERT(alignof(call_t) >= 4);

struct answerbox_t {
	irq_spinlock_t lock;  // the four lists and connected_phones
	task_t *task;
	waitq_t wq;
	link_t sync_box_link;  // in task->sync_box_head (private boxes whose wait was cut short)
	list_of<&phone_t::link> connected_phones;
	list_of<&call_t::link> calls;
	list_of<&call_t::link> dispatched_calls;
	list_of<&call_t::link> answers;
	irq_spinlock_t irq_lock;  // the two lists below
	list_of<&call_t::link> irq_notifs;
	link_t irq_head;
	size_t irq_notif_count;  // under irq_lock
	bool closed;             // the owner's IPC is torn down: nothing connects any more
	// A private box of a synchronous call: it receives one answer and nothing else, taken only
	// by a wait woken by that answer's wake-up.
	bool is_private;
	// A task's own box only, taken and put back atomically: an empty private box kept from the
	// last synchronous call for the next one, and the record of that call.
	answerbox_t *sync_spare;
	call_t *sync_call_spare;
};

struct ipc_info_t {
	uint64_t call_sent;
	uint64_t call_received;
	uint64_t answer_sent;
	uint64_t answer_received;
	uint64_t irq_notif_received;
	uint64_t forwarded;
};

// The box every new task's phone 0 connects to (the first init task's), or null.
extern answerbox_t *ipc_phone_0;

void ipc_init();
call_t *ipc_call_alloc(unsigned int flags);
void ipc_call_free(call_t *call);
void ipc_answerbox_init(answerbox_t *box, task_t *task);
void ipc_phone_init(phone_t *phone);
// False when the box is closed: the phone is then slammed.
[[nodiscard]] bool ipc_phone_connect(phone_t *phone, answerbox_t *box);

[[nodiscard]] int ipc_call(phone_t *phone, call_t *call);
// The two halves of ipc_call_sync around its sleep on the private box.
[[nodiscard]] answerbox_t *ipc_call_sync_send(phone_t *phone, call_t *request);
[[nodiscard]] int ipc_call_sync_finish(answerbox_t *sync_box, call_t *request, int slept);

// Inline, so that the sleep is one call level nearer the system call: each level below it costs
// a window refill after the switch.
[[nodiscard]] inline int ipc_call_sync(phone_t *phone, call_t *request)
{
	answerbox_t *sync_box = ipc_call_sync_send(phone, request);
	bool stoppable = udebug_wait_begin();
	int slept = waitq_sleep_timeout(&sync_box->wq, SYNCH_NO_TIMEOUT, SYNCH_FLAGS_INTERRUPTIBLE);
	udebug_wait_end(stoppable);
	return ipc_call_sync_finish(sync_box, request, slept);
}
void ipc_answer(answerbox_t *box, call_t *call);
void ipc_backsend_err(phone_t *phone, call_t *call, int err);
[[nodiscard]] int ipc_forward(call_t *call, phone_t *newphone, answerbox_t *oldbox,
    unsigned int mode);
call_t *ipc_wait_for_call(answerbox_t *box, uint32_t usec, int flags);
// The next item of a box after a wake-up, in the wait's order of priority, off its list and
// counted; null when the box holds none (a wake-up without an item, such as a poke).
call_t *ipc_answerbox_take(answerbox_t *box);
[[nodiscard]] int ipc_phone_hangup(phone_t *phone);
void ipc_answerbox_slam_phones(answerbox_t *box, bool notify_box);
// Queues a notification (IPC_CALL_NOTIF set by the caller); false when the box's queue is full
// and the call was not taken. Callable with interrupts disabled.
[[nodiscard]] bool ipc_answerbox_notify(answerbox_t *box, call_t *call);
// Delivers an answer, its return value in place, into the call's callerbox.
void _ipc_answer_free_call(call_t *call);
// Frees the private box of a synchronous call once its answer was taken.
void ipc_sync_box_free(answerbox_t *box);
// The record of a synchronous call: the one kept from the task's last call, or a new one (null
// when the allocation failed). Put back with ipc_sync_call_put once the answer was copied out.
call_t *ipc_sync_call_get(unsigned int flags);
void ipc_sync_call_put(call_t *call);
// Frees the task's kept private box and call record, if any; no synchronous call of the task
// runs any more.
void ipc_sync_spare_free(task_t *task);
// Puts an item the wait handed out back at the front of its list, marked collected.
void ipc_answerbox_requeue(answerbox_t *box, call_t *call);
// Takes the next request off a box that no one serves any more, received ones first; null when
// none is left. One at a time, so that the caller handles each without the box's lock.
call_t *ipc_answerbox_take_request(answerbox_t *box);
void ipc_cleanup();
void ipc_print_task(uint64_t taskid);

// A task's IPC fields: set up at creation, and the remains of a task that never tore its IPC
// down unlinked at destruction.
void ipc_task_init(task_t *task);
void ipc_task_destroy(task_t *task);

// The identifier user space gets for a call: its record's address with the kind bits.
inline sysarg_t ipc_callid(const call_t *call, sysarg_t kind)
{
	return reinterpret_cast<sysarg_t>(call) | kind;
}

// The answer's return value and the request's method share word 0.
inline sysarg_t ipc_get_method(const ipc_data_t *data)
{
	return data->args[0];
}

inline int ipc_get_retval(const ipc_data_t *data)
{
	return static_cast<int>(static_cast<int64_t>(data->args[0]));
}

inline void ipc_set_retval(ipc_data_t *data, int rc)
{
	data->args[0] = static_cast<sysarg_t>(static_cast<int64_t>(rc));
}

inline sysarg_t ipc_get_arg(const ipc_data_t *data, unsigned int n)
{
	return data->args[n];
}

inline void ipc_set_arg(ipc_data_t *data, unsigned int n, sysarg_t value)
{
	data->args[n] = value;
}
