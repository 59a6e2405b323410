// The IPC system calls and the kernel-interpreted methods: request pre-processing in the sender,
// request processing in the receiver's wait, answer pre-processing in the receiver and answer
// processing where the sender collects the answer.
#include <ipc/sysipc.h>
#include <ipc/ipc.h>
#include <ipc/ipc_uspace.h>
#include <ipc/ipcrsc.h>
#include <abi/errno.h>
#include <debug.h>
#include <lib/memfnc.h>
#include <mm/slab.h>
#include <proc/task.h>
#include <proc/thread.h>
#include <synch/synch.h>
#include <the.h>

// Words 0-5, what requests and answers exchange with user space.
static constexpr size_t IPC_SHORT_LEN = IPC_CALL_LEN * sizeof(sysarg_t);

static bool method_is_system(sysarg_t method)
{
	return method < IPC_FIRST_USER_METHOD;
}

static bool method_is_forwardable(sysarg_t method)
{
	return method != IPC_M_CONNECTION_CLONE && method != IPC_M_CONNECT_ME &&
	    method != IPC_M_PHONE_HUNGUP;
}

// A forward never rewrites the words of these.
static bool method_is_immutable(sysarg_t method)
{
	return method >= IPC_M_SHARE_OUT && method <= IPC_M_DATA_READ;
}

bool answer_needs_olddata(sysarg_t method)
{
	switch (method) {
	case IPC_M_CONNECTION_CLONE:
	case IPC_M_CONNECT_ME:
	case IPC_M_CONNECT_TO_ME:
	case IPC_M_CONNECT_ME_TO:
	case IPC_M_SHARE_OUT:
	case IPC_M_SHARE_IN:
	case IPC_M_DATA_WRITE:
	case IPC_M_DATA_READ:
		return true;
	default:
		return false;
	}
}

static void call_free_buffer(call_t *call)
{
	if (call->buffer) {
		free(call->buffer);
		call->buffer = nullptr;
	}
}

// Disconnects a phone from the receiving side if it is connected to `box` (any box when null).
static void phone_slam_if_connected(phone_t *phone, answerbox_t *box)
{
	mutex_lock(&phone->lock);
	if (phone->state == IPC_PHONE_CONNECTED && (!box || phone->callee == box)) {
		irq_spinlock_lock(&phone->callee->lock, true);
		list_remove(&phone->link);
		phone->state = IPC_PHONE_SLAMMED;
		irq_spinlock_unlock(&phone->callee->lock, true);
	}
	mutex_unlock(&phone->lock);
}

int answer_preprocess(call_t *answer, ipc_data_t *olddata)
{
	int rc = ipc_get_retval(&answer->data);
	answerbox_t *mybox = &TASK->answerbox;

	// The receiver refuses further calls on that connection; a forwarded call may name a phone
	// that is connected elsewhere, which is left alone.
	if (rc == EHANGUP)
		phone_slam_if_connected(reinterpret_cast<phone_t *>(answer->data.phone), mybox);

	if (!olddata)
		return 0;

	switch (ipc_get_method(olddata)) {
	case IPC_M_CONNECTION_CLONE:
		// The id in the old argument 1 is this task's phone that pre-processing connected.
		if (rc != EOK)
			phone_slam_if_connected(&TASK->phones[ipc_get_arg(olddata, 1) % IPC_MAX_PHONES],
			    nullptr);
		break;
	case IPC_M_CONNECT_ME:
		if (rc != EOK)
			phone_slam_if_connected(reinterpret_cast<phone_t *>(ipc_get_arg(olddata, 5)), mybox);
		break;
	case IPC_M_CONNECT_TO_ME: {
		if (!(answer->flags & IPC_CALL_PHONE_RESERVED))
			break;
		answer->flags &= ~IPC_CALL_PHONE_RESERVED;
		int phoneid = static_cast<int>(ipc_get_arg(olddata, 5));
		if (rc != EOK) {
			phone_dealloc(phoneid);
		} else if (phone_connect(phoneid, &answer->sender->answerbox)) {
			ipc_set_arg(&answer->data, 4, reinterpret_cast<sysarg_t>(TASK));
			ipc_set_arg(&answer->data, 5, reinterpret_cast<sysarg_t>(&TASK->phones[phoneid]));
		} else {
			// The sender's task is being torn down.
			ipc_set_retval(&answer->data, EHANGUP);
		}
		break;
	}
	case IPC_M_CONNECT_ME_TO:
		if (rc == EOK && (answer->flags & IPC_CALL_CONN_ME_TO))
			(void) ipc_phone_connect(reinterpret_cast<phone_t *>(ipc_get_arg(olddata, 5)), mybox);
		break;
	case IPC_M_SHARE_OUT:
		if (rc == EOK) {
			rc = ipc_area_share(answer->sender, ipc_get_arg(olddata, 1), ipc_get_arg(olddata, 2),
			    TASK, ipc_get_arg(&answer->data, 1), static_cast<uint32_t>(ipc_get_arg(olddata, 3)));
			ipc_set_retval(&answer->data, rc);
			return rc;
		}
		break;
	case IPC_M_SHARE_IN:
		if (rc == EOK) {
			rc = ipc_area_share(TASK, ipc_get_arg(&answer->data, 1), ipc_get_arg(olddata, 2),
			    answer->sender, ipc_get_arg(olddata, 1),
			    static_cast<uint32_t>(ipc_get_arg(&answer->data, 2)));
			ipc_set_retval(&answer->data, rc);
			return rc;
		}
		break;
	case IPC_M_DATA_WRITE:
		if (rc == EOK) {
			ASSERT(answer->buffer);
			sysarg_t size = ipc_get_arg(&answer->data, 2);
			if (size <= ipc_get_arg(olddata, 2)) {
				int copy_rc = ipc_copy_to(ipc_get_arg(&answer->data, 1), answer->buffer, size);
				if (copy_rc != EOK)
					ipc_set_retval(&answer->data, copy_rc);
			} else {
				ipc_set_retval(&answer->data, ELIMIT);
			}
		}
		call_free_buffer(answer);
		break;
	case IPC_M_DATA_READ:
		if (rc == EOK) {
			ASSERT(!answer->buffer);
			sysarg_t size = ipc_get_arg(&answer->data, 2);
			if (size == 0)
				break;
			if (size > ipc_get_arg(olddata, 2)) {
				ipc_set_retval(&answer->data, ELIMIT);
				break;
			}
			uintptr_t src = ipc_get_arg(&answer->data, 1);
			ipc_set_arg(&answer->data, 1, ipc_get_arg(olddata, 1));
			answer->buffer = static_cast<uint8_t *>(malloc(size, 0));
			int copy_rc = ipc_copy_from(answer->buffer, src, size);
			if (copy_rc != EOK) {
				ipc_set_retval(&answer->data, copy_rc);
				call_free_buffer(answer);
			}
		}
		break;
	default:
		break;
	}
	return 0;
}

int process_answer(call_t *call)
{
	if (ipc_get_retval(&call->data) == EHANGUP && (call->flags & IPC_CALL_FORWARDED))
		ipc_set_retval(&call->data, EFORWARD);

	if (call->flags & IPC_CALL_CONN_ME_TO) {
		call->flags &= ~IPC_CALL_CONN_ME_TO;
		if (ipc_get_retval(&call->data) == EOK)
			ipc_set_arg(&call->data, 5, call->priv);
		else
			phone_dealloc(static_cast<int>(call->priv));
	}

	// An accepted data read: its bytes go to the sender's destination.
	if (call->buffer) {
		int rc = ipc_copy_to(ipc_get_arg(&call->data, 1), call->buffer, ipc_get_arg(&call->data, 2));
		if (rc != EOK)
			ipc_set_retval(&call->data, rc);
		call_free_buffer(call);
	}
	return ipc_get_retval(&call->data);
}

// Locks two phones of one task in address order, once if they are the same.
static void phone_lock_pair(phone_t *a, phone_t *b)
{
	if (a == b) {
		mutex_lock(&a->lock);
	} else if (a < b) {
		mutex_lock(&a->lock);
		mutex_lock(&b->lock);
	} else {
		mutex_lock(&b->lock);
		mutex_lock(&a->lock);
	}
}

static void phone_unlock_pair(phone_t *a, phone_t *b)
{
	mutex_unlock(&a->lock);
	if (a != b)
		mutex_unlock(&b->lock);
}

static int request_preprocess_clone(call_t *call, phone_t *phone, task_t **held)
{
	sysarg_t cloned_id = ipc_get_arg(&call->data, 1);
	phone_t *cloned = phone_get(cloned_id);
	if (!cloned)
		return ENOENT;

	phone_lock_pair(cloned, phone);
	if (cloned->state != IPC_PHONE_CONNECTED || phone->state != IPC_PHONE_CONNECTED) {
		phone_unlock_pair(cloned, phone);
		return EINVAL;
	}
	task_t *receiver = phone->callee->task;
	int newid = phone_alloc(receiver);
	if (newid < 0) {
		phone_unlock_pair(cloned, phone);
		return ELIMIT;
	}
	phone_t *newphone = &receiver->phones[newid];
	if (!ipc_phone_connect(newphone, cloned->callee)) {
		// The cloned phone's box is being torn down.
		mutex_lock(&newphone->lock);
		newphone->state = IPC_PHONE_FREE;
		newphone->callee = nullptr;
		mutex_unlock(&newphone->lock);
		phone_unlock_pair(cloned, phone);
		return EINVAL;
	}
	// Until the request is in the receiver's box, its task must stay for the new phone to be
	// taken back if the send fails.
	task_hold(receiver);
	*held = receiver;
	phone_unlock_pair(cloned, phone);

	ipc_set_arg(&call->data, 1, static_cast<sysarg_t>(newid));
	call->priv = reinterpret_cast<sysarg_t>(newphone);
	call->flags |= IPC_CALL_CLONE_PENDING;
	return 0;
}

int request_preprocess(call_t *call, phone_t *phone, task_t **held)
{
	*held = nullptr;
	switch (ipc_get_method(&call->data)) {
	case IPC_M_CONNECTION_CLONE:
		return request_preprocess_clone(call, phone, held);
	case IPC_M_CONNECT_ME:
		ipc_set_arg(&call->data, 5, reinterpret_cast<sysarg_t>(phone));
		return 0;
	case IPC_M_CONNECT_ME_TO: {
		int newid = phone_alloc(TASK);
		if (newid < 0)
			return ELIMIT;
		call->priv = static_cast<sysarg_t>(newid);
		call->flags |= IPC_CALL_CONN_ME_TO;
		ipc_set_arg(&call->data, 5, reinterpret_cast<sysarg_t>(&TASK->phones[newid]));
		return 0;
	}
	case IPC_M_SHARE_OUT: {
		size_t size = ipc_area_get_size(ipc_get_arg(&call->data, 1));
		if (size == 0)
			return EPERM;
		ipc_set_arg(&call->data, 2, size);
		return 0;
	}
	case IPC_M_DATA_WRITE: {
		sysarg_t size = ipc_get_arg(&call->data, 2);
		if (size > DATA_XFER_LIMIT)
			return ELIMIT;
		// A transfer of no bytes still carries a buffer: the answer relies on it.
		call->buffer = static_cast<uint8_t *>(malloc(size ? size : 1, 0));
		int rc = ipc_copy_from(call->buffer, ipc_get_arg(&call->data, 1), size);
		if (rc != EOK) {
			call_free_buffer(call);
			return rc;
		}
		return 0;
	}
	case IPC_M_DATA_READ: {
		sysarg_t size = ipc_get_arg(&call->data, 2);
		if (size == 0 || size > DATA_XFER_LIMIT)
			return ELIMIT;
		return 0;
	}
	default:
		return 0;
	}
}

static void call_set_words(call_t *call, sysarg_t w0, sysarg_t w1, sysarg_t w2, sysarg_t w3,
    sysarg_t w4, sysarg_t w5)
{
	call->data.args[0] = w0;
	call->data.args[1] = w1;
	call->data.args[2] = w2;
	call->data.args[3] = w3;
	call->data.args[4] = w4;
	call->data.args[5] = w5;
}

static sysarg_t sysipc_result(int rc)
{
	return static_cast<sysarg_t>(static_cast<int64_t>(rc));
}

static sysarg_t ipc_sync_send(phone_t *phone, call_t *call, sysarg_t reply)
{
	task_t *held;
	int rc = request_preprocess(call, phone, &held);
	if (rc == 0) {
		rc = ipc_call_sync(phone, call);
		if (held)
			task_release(held);
		// The call stays with the kernel; the task's tear-down collects its answer.
		if (rc != EOK)
			return sysipc_result(EINTR);
		(void) process_answer(call);
	} else {
		ipc_set_retval(&call->data, rc);
	}
	rc = ipc_copy_to(reply, call->data.args, IPC_SHORT_LEN);
	ipc_call_free(call);
	return sysipc_result(rc);
}

sysarg_t sys_ipc_call_sync_fast(sysarg_t phoneid, sysarg_t method, sysarg_t arg1, sysarg_t arg2,
    sysarg_t arg3, sysarg_t data)
{
	phone_t *phone = phone_get(phoneid);
	if (!phone)
		return sysipc_result(ENOENT);
	call_t *call = ipc_call_alloc(0);
	call_set_words(call, method, arg1, arg2, arg3, 0, 0);
	return ipc_sync_send(phone, call, data);
}

sysarg_t sys_ipc_call_sync_slow(sysarg_t phoneid, sysarg_t question, sysarg_t reply)
{
	phone_t *phone = phone_get(phoneid);
	if (!phone)
		return sysipc_result(ENOENT);
	call_t *call = ipc_call_alloc(0);
	int rc = ipc_copy_from(call->data.args, question, IPC_SHORT_LEN);
	if (rc != EOK) {
		ipc_call_free(call);
		return sysipc_result(rc);
	}
	return ipc_sync_send(phone, call, reply);
}

// The phone for an asynchronous send, or the failure value in *fail.
static phone_t *async_phone(sysarg_t phoneid, sysarg_t *fail)
{
	phone_t *phone = phone_get(phoneid);
	if (!phone) {
		*fail = IPC_CALLRET_FATAL;
		return nullptr;
	}
	if (atomic_get(&phone->active_calls) >= IPC_MAX_ASYNC_CALLS) {
		*fail = IPC_CALLRET_TEMPORARY;
		return nullptr;
	}
	return phone;
}

static sysarg_t ipc_async_send(phone_t *phone, call_t *call)
{
	// The answer may be collected and the record freed before ipc_call returns.
	sysarg_t callid = reinterpret_cast<sysarg_t>(call);
	task_t *held;
	int rc = request_preprocess(call, phone, &held);
	if (rc == 0)
		(void) ipc_call(phone, call);  // a phone that is not connected answers at once
	else
		ipc_backsend_err(phone, call, rc);
	if (held)
		task_release(held);
	return callid;
}

sysarg_t sys_ipc_call_async_fast(sysarg_t phoneid, sysarg_t method, sysarg_t arg1, sysarg_t arg2,
    sysarg_t arg3, sysarg_t arg4)
{
	sysarg_t fail;
	phone_t *phone = async_phone(phoneid, &fail);
	if (!phone)
		return fail;
	call_t *call = ipc_call_alloc(0);
	call_set_words(call, method, arg1, arg2, arg3, arg4, 0);
	return ipc_async_send(phone, call);
}

sysarg_t sys_ipc_call_async_slow(sysarg_t phoneid, sysarg_t data)
{
	sysarg_t fail;
	phone_t *phone = async_phone(phoneid, &fail);
	if (!phone)
		return fail;
	call_t *call = ipc_call_alloc(0);
	int rc = ipc_copy_from(call->data.args, data, IPC_SHORT_LEN);
	if (rc != EOK) {
		ipc_call_free(call);
		return sysipc_result(rc);
	}
	return ipc_async_send(phone, call);
}

// Answers a request taken off the dispatched list with its new words in place.
static int ipc_answer_with(call_t *call, ipc_data_t *olddata)
{
	int rc = answer_preprocess(call, olddata);
	ipc_answer(&TASK->answerbox, call);
	return rc;
}

// Answers a request the receiver never got or may not pass on, its pre-processing included.
static void ipc_answer_refused(call_t *call, int err)
{
	ipc_data_t olddata = call->data;
	bool needs_olddata = answer_needs_olddata(ipc_get_method(&call->data));
	ipc_set_retval(&call->data, err);
	(void) ipc_answer_with(call, needs_olddata ? &olddata : nullptr);
}

sysarg_t sys_ipc_answer_fast(sysarg_t callid, sysarg_t retval, sysarg_t arg1, sysarg_t arg2,
    sysarg_t arg3, sysarg_t arg4)
{
	if (callid & IPC_CALLID_NOTIFICATION)
		return 0;
	call_t *call = get_call(callid);
	if (!call)
		return sysipc_result(ENOENT);
	ipc_data_t olddata = call->data;
	bool needs_olddata = answer_needs_olddata(ipc_get_method(&call->data));
	call_set_words(call, retval, arg1, arg2, arg3, arg4, 0);
	return sysipc_result(ipc_answer_with(call, needs_olddata ? &olddata : nullptr));
}

sysarg_t sys_ipc_answer_slow(sysarg_t callid, sysarg_t data)
{
	if (callid & IPC_CALLID_NOTIFICATION)
		return 0;
	// The words first: a failed copy leaves the request unanswered and still dispatched.
	sysarg_t words[IPC_CALL_LEN];
	int rc = ipc_copy_from(words, data, IPC_SHORT_LEN);
	if (rc != EOK)
		return sysipc_result(rc);
	call_t *call = get_call(callid);
	if (!call)
		return sysipc_result(ENOENT);
	ipc_data_t olddata = call->data;
	bool needs_olddata = answer_needs_olddata(ipc_get_method(&call->data));
	memcpy(call->data.args, words, IPC_SHORT_LEN);
	return sysipc_result(ipc_answer_with(call, needs_olddata ? &olddata : nullptr));
}

static sysarg_t sys_ipc_forward_common(sysarg_t callid, sysarg_t phoneid, const sysarg_t *words,
    bool slow, sysarg_t mode)
{
	call_t *call = get_call(callid);
	if (!call)
		return sysipc_result(ENOENT);
	call->flags |= IPC_CALL_FORWARDED;

	phone_t *phone = phone_get(phoneid);
	if (!phone) {
		ipc_answer_refused(call, EFORWARD);
		return sysipc_result(ENOENT);
	}
	sysarg_t method = ipc_get_method(&call->data);
	// Nor may a user protocol's call become one the kernel would interpret: its words were
	// never written by the kernel.
	if (!method_is_forwardable(method) ||
	    (!method_is_system(method) && method_is_system(words[0]))) {
		ipc_answer_refused(call, EFORWARD);
		return sysipc_result(EPERM);
	}

	if (!method_is_immutable(method)) {
		if (method_is_system(method)) {
			if (method == IPC_M_CONNECT_TO_ME && (call->flags & IPC_CALL_PHONE_RESERVED)) {
				call->flags &= ~IPC_CALL_PHONE_RESERVED;
				phone_dealloc(static_cast<int>(ipc_get_arg(&call->data, 5)));
			}
			ipc_set_arg(&call->data, 1, words[0]);
			ipc_set_arg(&call->data, 2, words[1]);
			ipc_set_arg(&call->data, 3, words[2]);
			if (slow)
				ipc_set_arg(&call->data, 4, words[3]);
		} else {
			ipc_set_arg(&call->data, 0, words[0]);
			ipc_set_arg(&call->data, 1, words[1]);
			ipc_set_arg(&call->data, 2, words[2]);
			if (slow) {
				ipc_set_arg(&call->data, 3, words[3]);
				ipc_set_arg(&call->data, 4, words[4]);
				ipc_set_arg(&call->data, 5, words[5]);
			}
		}
	}

	return sysipc_result(ipc_forward(call, phone, &TASK->answerbox, static_cast<unsigned int>(mode)));
}

sysarg_t sys_ipc_forward_fast(sysarg_t callid, sysarg_t phoneid, sysarg_t method, sysarg_t arg1,
    sysarg_t arg2, sysarg_t mode)
{
	const sysarg_t words[IPC_CALL_LEN] = { method, arg1, arg2, 0, 0, 0 };
	return sys_ipc_forward_common(callid, phoneid, words, false, mode);
}

sysarg_t sys_ipc_forward_slow(sysarg_t callid, sysarg_t phoneid, sysarg_t data, sysarg_t mode)
{
	sysarg_t words[IPC_CALL_LEN];
	int rc = ipc_copy_from(words, data, IPC_SHORT_LEN);
	if (rc != EOK)
		return sysipc_result(rc);
	return sys_ipc_forward_common(callid, phoneid, words, true, mode);
}

sysarg_t sys_ipc_wait_for_call(sysarg_t calldata, sysarg_t usec, sysarg_t flags)
{
	answerbox_t *box = &TASK->answerbox;
	uint32_t timeout = usec > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(usec);
	int wflags = static_cast<int>(flags & SYNCH_FLAGS_NON_BLOCKING) | SYNCH_FLAGS_INTERRUPTIBLE;

	for (;;) {
		call_t *call = ipc_wait_for_call(box, timeout, wflags);
		if (!call)
			return 0;
		sysarg_t callid = reinterpret_cast<sysarg_t>(call);

		if (call->flags & IPC_CALL_NOTIF) {
			call->data.phone = call->priv;
			int rc = ipc_copy_to(calldata, &call->data, sizeof(ipc_data_t));
			if (rc != EOK) {
				ipc_answerbox_requeue(box, call);
				return sysipc_result(rc);
			}
			ipc_call_free(call);
			return ipc_callid(call, IPC_CALLID_NOTIFICATION);
		}

		if (call->flags & IPC_CALL_ANSWERED) {
			if (!(call->flags & IPC_CALL_COLLECTED))
				(void) process_answer(call);
			if (call->flags & IPC_CALL_DISCARD_ANSWER) {
				ipc_call_free(call);
				continue;
			}
			int rc = ipc_copy_to(calldata, call->data.args, IPC_SHORT_LEN);
			if (rc != EOK) {
				ipc_answerbox_requeue(box, call);
				return sysipc_result(rc);
			}
			ipc_call_free(call);
			return ipc_callid(call, IPC_CALLID_ANSWERED);
		}

		sysarg_t method = ipc_get_method(&call->data);
		if (method == IPC_M_CONNECT_TO_ME) {
			int phoneid = phone_alloc(TASK);
			if (phoneid < 0) {
				ipc_answer_refused(call, ELIMIT);
				continue;
			}
			ipc_set_arg(&call->data, 5, static_cast<sysarg_t>(phoneid));
			call->flags |= IPC_CALL_PHONE_RESERVED;
		} else if (method == IPC_M_DEBUG_ALL) {
			// Only a task's kernel box serves debugging.
			ipc_answer_refused(call, ENOTSUP);
			continue;
		}

		if (ipc_copy_to(calldata, &call->data, sizeof(ipc_data_t)) == EOK)
			return callid;
		// Nobody else can take the request: the sender learns that its data went nowhere.
		ipc_answer_refused(call, EPARTY);
		return 0;
	}
}

sysarg_t sys_ipc_poke()
{
	waitq_unsleep(&TASK->answerbox.wq);
	return 0;
}

sysarg_t sys_ipc_hangup(sysarg_t phoneid)
{
	phone_t *phone = phone_get(phoneid);
	if (!phone || ipc_phone_hangup(phone) != EOK)
		return sysipc_result(ENOENT);
	return sysipc_result(EOK);
}
