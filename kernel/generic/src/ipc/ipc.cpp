// IPC core: the records, sending, waiting, answering, forwarding, hanging up and slamming.
#include <ipc/ipc.h>
#include <abi/errno.h>
#include <debug.h>
#include <lib/memfnc.h>
#include <mm/slab.h>
#include <proc/task.h>
#include <synch/synch.h>
#include <the.h>
#include <udebug/udebug.h>

answerbox_t *ipc_phone_0 = nullptr;

static slab_cache_t *ipc_call_slab;
static slab_cache_t *ipc_answerbox_slab;

void ipc_init()
{
	ipc_call_slab = slab_cache_create("ipc_call", sizeof(call_t), 0, nullptr, nullptr, 0);
	ipc_answerbox_slab =
	    slab_cache_create("ipc_answerbox", sizeof(answerbox_t), 0, nullptr, nullptr, 0);
}

// ipc_call_alloc names every field it clears: a new field must be added there.
static_assert(sizeof(call_t) == 128 && sizeof(ipc_data_t) == 64);

static void ipc_call_init(call_t *call)
{
	// Field by field: every call passes here, and a byte-wise clear of the record costs more
	// than the rest of the allocation.
	link_initialize(&call->link);
	call->flags = 0;
	call->sender = TASK;
	call->callerbox = TASK ? &TASK->answerbox : nullptr;
	call->priv = 0;
#pragma GCC unroll 6
	for (sysarg_t &word : call->data.args)
		word = 0;
	call->data.task = 0;
	call->data.phone = 0;
	call->buffer = nullptr;
	call->caller_phone = nullptr;
}

call_t *ipc_call_alloc(unsigned int flags)
{
	call_t *call = static_cast<call_t *>(slab_alloc(ipc_call_slab, flags));
	if (call)
		ipc_call_init(call);
	return call;
}

// A kept record was seen by no one since its last answer was collected: every list let go of
// it, and so did the receiver, whose get_call took it off its box.
call_t *ipc_sync_call_get(unsigned int flags)
{
	call_t *call = __atomic_exchange_n(&TASK->answerbox.sync_call_spare,
	    static_cast<call_t *>(nullptr), __ATOMIC_ACQUIRE);
	if (!call)
		return ipc_call_alloc(flags);
	ipc_call_init(call);
	return call;
}

void ipc_sync_call_put(call_t *call)
{
	if (call->buffer) {
		free(call->buffer);
		call->buffer = nullptr;
	}
	call_t *none = nullptr;
	if (!__atomic_compare_exchange_n(&TASK->answerbox.sync_call_spare, &none, call, false,
	        __ATOMIC_RELEASE, __ATOMIC_RELAXED))
		slab_free(ipc_call_slab, call);
}

void ipc_call_free(call_t *call)
{
	if (call->buffer) {
		free(call->buffer);
		call->buffer = nullptr;
	}
	slab_free(ipc_call_slab, call);
}

void ipc_answerbox_init(answerbox_t *box, task_t *task)
{
	irq_spinlock_initialize(&box->lock, "ipc.box.lock");
	irq_spinlock_initialize(&box->irq_lock, "ipc.box.irqlock");
	box->task = task;
	waitq_initialize(&box->wq);
	link_initialize(&box->sync_box_link);
	box->connected_phones.initialize();
	box->calls.initialize();
	box->dispatched_calls.initialize();
	box->answers.initialize();
	box->irq_notifs.initialize();
	list_initialize(&box->irq_head);
	box->irq_notif_count = 0;
	box->closed = false;
	box->is_private = false;
	box->sync_spare = nullptr;
	box->sync_call_spare = nullptr;
}

void ipc_phone_init(phone_t *phone)
{
	mutex_initialize(&phone->lock, MUTEX_PASSIVE);
	link_initialize(&phone->link);
	phone->callee = nullptr;
	phone->state = IPC_PHONE_FREE;
	atomic_set(&phone->active_calls, 0);
}

bool ipc_phone_connect(phone_t *phone, answerbox_t *box)
{
	mutex_lock(&phone->lock);
	// A reservation its owner's tear-down took back cannot be connected any more.
	if (phone->state != IPC_PHONE_CONNECTING) {
		mutex_unlock(&phone->lock);
		return false;
	}
	phone->callee = box;
	irq_spinlock_lock(&box->lock, true);
	bool open = !box->closed;
	if (open) {
		phone->state = IPC_PHONE_CONNECTED;
		box->connected_phones.append(phone);
	} else {
		phone->state = IPC_PHONE_SLAMMED;
	}
	irq_spinlock_unlock(&box->lock, true);
	mutex_unlock(&phone->lock);
	return open;
}

// The counters are only ever added to here: an atomic add spares the task lock on every call,
// answer and wait.
static void ipc_count(uint64_t ipc_info_t::*counter)
{
	__atomic_fetch_add(&(TASK->ipc_info.*counter), 1, __ATOMIC_RELAXED);
}

// Whether the call may still be on one of the box's lists. Only its holder takes it off one,
// and while it is on one its link stays set whatever its neighbours do: a call found off every
// list needs no box lock to stay off.
static bool ipc_call_listed(const call_t *call)
{
	return __atomic_load_n(&call->link.next, __ATOMIC_RELAXED) != nullptr;
}

// Appends a request whose phone word and count are already set, and wakes a receiver.
static void ipc_deliver_request(answerbox_t *box, call_t *call)
{
	// Held for the append only, with interrupts off (see ipc_answerbox_take).
	ipl_t ipl = interrupts_disable();
	irq_spinlock_brief(&box->lock);
	call->flags &= ~IPC_CALL_CLONE_PENDING;
	box->calls.append(call);
	interrupts_restore(ipl);
	waitq_wakeup(&box->wq, WAKEUP_FIRST);
}

// The common core of sending; the caller holds the phone's mutex.
static void _ipc_call(phone_t *phone, answerbox_t *box, call_t *call)
{
	ipc_count(&ipc_info_t::call_sent);
	if (!(call->flags & IPC_CALL_FORWARDED)) {
		atomic_inc(&phone->active_calls);
		call->data.phone = reinterpret_cast<sysarg_t>(phone);
		call->data.task = reinterpret_cast<sysarg_t>(TASK);
	}
	ipc_deliver_request(box, call);
}

// Answer delivery: into the call's callerbox, with the phone word the sender knows. Inlined
// into ipc_answer, the receiver's path: one call level less under the wake-up.
[[gnu::always_inline]] static inline void ipc_answer_deliver(call_t *call)
{
	answerbox_t *callerbox = call->callerbox;
	ipc_count(&ipc_info_t::answer_sent);

	call->flags |= IPC_CALL_ANSWERED;
	if ((call->flags & IPC_CALL_FORWARDED) && call->caller_phone) {
		// The last forwarder's phone counted the call; the sender's collection drops its
		// own.
		phone_t *forwarder = reinterpret_cast<phone_t *>(call->data.phone);
		atomic_dec(&forwarder->active_calls);
		call->data.phone = reinterpret_cast<sysarg_t>(call->caller_phone);
	}

	if (callerbox->is_private) {
		// Its one reader looks at the list only once woken by the wake-up below, whose wait
		// queue lock orders the two.
		callerbox->answers.append(call);
	} else {
		irq_spinlock_lock(&callerbox->lock, true);
		callerbox->answers.append(call);
		irq_spinlock_unlock(&callerbox->lock, true);
	}
	waitq_wakeup(&callerbox->wq, WAKEUP_FIRST);
}

void _ipc_answer_free_call(call_t *call)
{
	ipc_answer_deliver(call);
}

// An answer that no pre-processing looked at carries no transfer buffer back.
static void ipc_answer_unprocessed(call_t *call, int err)
{
	if (call->buffer) {
		free(call->buffer);
		call->buffer = nullptr;
	}
	ipc_set_retval(&call->data, err);
	_ipc_answer_free_call(call);
}

// A clone whose request never reached the receiver: the phone made for it goes away unseen.
static void ipc_clone_abandon(call_t *call)
{
	phone_t *cloned = reinterpret_cast<phone_t *>(call->priv);
	call->flags &= ~IPC_CALL_CLONE_PENDING;
	call->priv = 0;
	mutex_lock(&cloned->lock);
	if (cloned->state == IPC_PHONE_CONNECTED) {
		irq_spinlock_lock(&cloned->callee->lock, true);
		list_remove(&cloned->link);
		irq_spinlock_unlock(&cloned->callee->lock, true);
	}
	if (atomic_get(&cloned->active_calls) == 0) {
		cloned->state = IPC_PHONE_FREE;
		cloned->callee = nullptr;
	} else {
		cloned->state = IPC_PHONE_HUNGUP;
	}
	mutex_unlock(&cloned->lock);
}

void ipc_backsend_err(phone_t *phone, call_t *call, int err)
{
	call->data.phone = reinterpret_cast<sysarg_t>(phone);
	atomic_inc(&phone->active_calls);
	ipc_answer_unprocessed(call, err);
}

int ipc_call(phone_t *phone, call_t *call)
{
	mutex_lock(&phone->lock);
	if (phone->state == IPC_PHONE_CONNECTED) {
		_ipc_call(phone, phone->callee, call);
		mutex_unlock(&phone->lock);
		return EOK;
	}
	ipc_phone_state_t state = phone->state;
	mutex_unlock(&phone->lock);

	if (call->flags & IPC_CALL_CLONE_PENDING)
		ipc_clone_abandon(call);

	if (call->flags & IPC_CALL_FORWARDED)
		ipc_answer_unprocessed(call, EFORWARD);
	else
		ipc_backsend_err(phone, call, state == IPC_PHONE_HUNGUP ? EHANGUP : ENOENT);
	return ENOENT;
}

// A private box for a synchronous call. The one kept from the task's last call is reused:
// nobody but that call ever saw it, its lists are empty and its wait queue is at rest, its one
// wake-up taken by the wait that received the answer.
static answerbox_t *ipc_sync_box_get()
{
	answerbox_t *box = __atomic_exchange_n(&TASK->answerbox.sync_spare,
	    static_cast<answerbox_t *>(nullptr), __ATOMIC_ACQUIRE);
	if (box)
		return box;
	box = static_cast<answerbox_t *>(slab_alloc(ipc_answerbox_slab, 0));
	ipc_answerbox_init(box, TASK);
	box->is_private = true;
	return box;
}

// Keeps an answered private box for the task's next call, or frees it when one is kept.
static void ipc_sync_box_put(answerbox_t *box)
{
	answerbox_t *none = nullptr;
	if (!__atomic_compare_exchange_n(&TASK->answerbox.sync_spare, &none, box, false,
	        __ATOMIC_RELEASE, __ATOMIC_RELAXED))
		ipc_sync_box_free(box);
}

// Only the task's tear-down looks for boxes on sync_box_head, and it runs once every user thread
// of the task has left its calls: a box goes there only when its wait is cut short, and the
// tear-down then collects the answer that is still to come.
answerbox_t *ipc_call_sync_send(phone_t *phone, call_t *request)
{
	answerbox_t *sync_box = ipc_sync_box_get();
	request->callerbox = sync_box;
	(void) ipc_call(phone, request);
	return sync_box;
}

// The private box's wait needs no lock: the one item it can hold is this answer, and a sleep that
// succeeds was woken by its delivery.
int ipc_call_sync_finish(answerbox_t *sync_box, call_t *request, int slept)
{
	if (SYNCH_FAILED(slept)) {
		irq_spinlock_lock(&TASK->lock, true);
		list_append(&sync_box->sync_box_link, &TASK->sync_box_head);
		irq_spinlock_unlock(&TASK->lock, true);
		return EINTR;
	}

	call_t *answer = sync_box->answers.first();
	ASSERT(answer == request);
	(void) request;
	list_remove(&answer->link);
	atomic_dec(&reinterpret_cast<phone_t *>(answer->data.phone)->active_calls);
	ipc_count(&ipc_info_t::answer_received);
	ipc_sync_box_put(sync_box);
	return EOK;
}

void ipc_sync_box_free(answerbox_t *box)
{
	slab_free(ipc_answerbox_slab, box);
}

void ipc_sync_spare_free(task_t *task)
{
	answerbox_t *box = __atomic_exchange_n(&task->answerbox.sync_spare,
	    static_cast<answerbox_t *>(nullptr), __ATOMIC_ACQUIRE);
	if (box)
		ipc_sync_box_free(box);
	call_t *call = __atomic_exchange_n(&task->answerbox.sync_call_spare,
	    static_cast<call_t *>(nullptr), __ATOMIC_ACQUIRE);
	if (call)
		ipc_call_free(call);
}

void ipc_answer(answerbox_t *box, call_t *call)
{
	// get_call usually took it off the dispatched list already.
	if (ipc_call_listed(call)) {
		irq_spinlock_lock(&box->lock, true);
		if (link_in_use(&call->link))
			list_remove(&call->link);
		irq_spinlock_unlock(&box->lock, true);
	}
	ipc_answer_deliver(call);
}

int ipc_forward(call_t *call, phone_t *newphone, answerbox_t *oldbox, unsigned int mode)
{
	ipc_count(&ipc_info_t::forwarded);
	if (ipc_call_listed(call)) {
		irq_spinlock_lock(&oldbox->lock, true);
		if (link_in_use(&call->link))
			list_remove(&call->link);
		irq_spinlock_unlock(&oldbox->lock, true);
	}

	if (mode & IPC_FF_ROUTE_FROM_ME) {
		phone_t *replaced = reinterpret_cast<phone_t *>(call->data.phone);
		// The first sender's phone keeps its count for its own collection; a previous
		// forwarder's phone counted only while it was named here.
		if (!call->caller_phone)
			call->caller_phone = replaced;
		else
			atomic_dec(&replaced->active_calls);
		atomic_inc(&newphone->active_calls);
		call->data.phone = reinterpret_cast<sysarg_t>(newphone);
		call->data.task = reinterpret_cast<sysarg_t>(TASK);
	}

	return ipc_call(newphone, call);
}

// Whether a notification may be queued, read without the box's irq_lock: one queued just after
// this look is taken by the next wait, as if it had come after the item taken now.
static bool ipc_notifs_queued(const answerbox_t *box)
{
	return __atomic_load_n(&box->irq_notifs.head.next, __ATOMIC_ACQUIRE) !=
	    &box->irq_notifs.head;
}

call_t *ipc_answerbox_take(answerbox_t *box)
{
	call_t *item = nullptr;
	uint64_t ipc_info_t::*counter = nullptr;

	// The box's locks are held only for these few list steps, with interrupts off, which
	// neither sleep nor switch: on the one processor nothing else runs meanwhile, so of the
	// lock operations only their checks are made (irq_spinlock_brief).
	ipl_t ipl = interrupts_disable();
	irq_spinlock_brief(&box->lock);
	if (ipc_notifs_queued(box)) {
		irq_spinlock_brief(&box->irq_lock);
		item = box->irq_notifs.first();
		if (item) {
			list_remove(&item->link);
			box->irq_notif_count--;
			if (!(item->flags & IPC_CALL_COLLECTED))
				counter = &ipc_info_t::irq_notif_received;
		}
	}

	if (!item && (item = box->answers.first())) {
		list_remove(&item->link);
		if (!(item->flags & IPC_CALL_COLLECTED)) {
			atomic_dec(&reinterpret_cast<phone_t *>(item->data.phone)->active_calls);
			counter = &ipc_info_t::answer_received;
		}
	} else if (!item && (item = box->calls.first())) {
		list_remove(&item->link);
		box->dispatched_calls.append(item);
		counter = &ipc_info_t::call_received;
	}
	interrupts_restore(ipl);

	if (item && counter)
		ipc_count(counter);
	return item;
}

call_t *ipc_wait_for_call(answerbox_t *box, uint32_t usec, int flags)
{
	for (;;) {
		int rc = waitq_sleep_timeout(&box->wq, usec, flags);
		if (SYNCH_FAILED(rc))
			return nullptr;
		if (call_t *item = ipc_answerbox_take(box))
			return item;
		// a wake-up without an item, such as a poke
	}
}

int ipc_phone_hangup(phone_t *phone)
{
	mutex_lock(&phone->lock);
	if (phone->state == IPC_PHONE_FREE || phone->state == IPC_PHONE_CONNECTING ||
	    phone->state == IPC_PHONE_HUNGUP) {
		mutex_unlock(&phone->lock);
		return ENOENT;
	}

	if (phone->state == IPC_PHONE_CONNECTED) {
		answerbox_t *box = phone->callee;
		irq_spinlock_lock(&box->lock, true);
		list_remove(&phone->link);
		irq_spinlock_unlock(&box->lock, true);

		call_t *call = ipc_call_alloc(0);
		ipc_set_arg(&call->data, 0, IPC_M_PHONE_HUNGUP);
		call->flags |= IPC_CALL_DISCARD_ANSWER;
		_ipc_call(phone, box, call);
	}

	phone->state = IPC_PHONE_HUNGUP;
	mutex_unlock(&phone->lock);
	return EOK;
}

void ipc_answerbox_slam_phones(answerbox_t *box, bool notify_box)
{
	call_t *spare = notify_box ? ipc_call_alloc(0) : nullptr;

restart:
	irq_spinlock_lock(&box->lock, true);
	while (phone_t *phone = box->connected_phones.first()) {
		// The usual order is the phone's mutex first: here it may only be tried.
		if (SYNCH_FAILED(mutex_trylock(&phone->lock))) {
			irq_spinlock_unlock(&box->lock, true);
			goto restart;
		}
		ASSERT(phone->state == IPC_PHONE_CONNECTED);
		list_remove(&phone->link);
		phone->state = IPC_PHONE_SLAMMED;
		if (notify_box) {
			// Counted before the owner can hang the phone up and reuse the slot.
			atomic_inc(&phone->active_calls);
			spare->data.phone = reinterpret_cast<sysarg_t>(phone);
			spare->data.task = reinterpret_cast<sysarg_t>(TASK);
		}
		mutex_unlock(&phone->lock);

		if (notify_box) {
			irq_spinlock_unlock(&box->lock, true);
			ipc_set_arg(&spare->data, 0, IPC_M_PHONE_HUNGUP);
			spare->flags |= IPC_CALL_DISCARD_ANSWER;
			ipc_count(&ipc_info_t::call_sent);
			ipc_deliver_request(box, spare);
			spare = ipc_call_alloc(0);
			goto restart;
		}
	}
	irq_spinlock_unlock(&box->lock, true);

	if (spare)
		ipc_call_free(spare);
}

bool ipc_answerbox_notify(answerbox_t *box, call_t *call)
{
	irq_spinlock_lock(&box->irq_lock, true);
	if (box->irq_notif_count >= IPC_MAX_QUEUED_NOTIFS) {
		irq_spinlock_unlock(&box->irq_lock, true);
		return false;
	}
	box->irq_notifs.append(call);
	box->irq_notif_count++;
	irq_spinlock_unlock(&box->irq_lock, true);
	waitq_wakeup(&box->wq, WAKEUP_FIRST);
	return true;
}

call_t *ipc_answerbox_take_request(answerbox_t *box)
{
	irq_spinlock_lock(&box->lock, true);
	call_t *call = box->dispatched_calls.first();
	if (!call)
		call = box->calls.first();
	if (call)
		list_remove(&call->link);
	irq_spinlock_unlock(&box->lock, true);
	return call;
}

void ipc_answerbox_requeue(answerbox_t *box, call_t *call)
{
	call->flags |= IPC_CALL_COLLECTED;
	irq_spinlock_lock(&box->lock, true);
	if (call->flags & IPC_CALL_NOTIF) {
		irq_spinlock_lock(&box->irq_lock, false);
		box->irq_notifs.prepend(call);
		box->irq_notif_count++;
		irq_spinlock_unlock(&box->irq_lock, false);
	} else {
		ASSERT(call->flags & IPC_CALL_ANSWERED);
		box->answers.prepend(call);
	}
	irq_spinlock_unlock(&box->lock, true);
	waitq_wakeup(&box->wq, WAKEUP_FIRST);
}
