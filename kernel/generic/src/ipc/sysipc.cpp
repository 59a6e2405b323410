// The IPC system calls: sending, answering, forwarding, waiting (with request processing),
// poking and hanging up, for the current task.
#include <ipc/sysipc.h>
#include <debug/fault_inject.h>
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
#include <udebug/udebug.h>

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

// Whether answer processing has anything to do: a hang-up to rename, a reserved phone, or the
// bytes of a data read.
static bool answer_needs_processing(const call_t *call)
{
	return ipc_get_retval(&call->data) == EHANGUP || (call->flags & IPC_CALL_CONN_ME_TO) ||
	    call->buffer;
}

// Only system methods keep the request's words for the answer.
static bool method_needs_olddata(sysarg_t method)
{
	return method_is_system(method) && answer_needs_olddata(method);
}

static sysarg_t sysipc_result(int rc)
{
	return static_cast<sysarg_t>(static_cast<int64_t>(rc));
}

[[gnu::always_inline]] static inline sysarg_t ipc_sync_send(phone_t *phone, call_t *call,
    sysarg_t reply)
{
	// User methods have nothing to pre-process.
	task_t *held = nullptr;
	int rc = method_is_system(ipc_get_method(&call->data))
	    ? request_preprocess(call, phone, &held)
	    : 0;
	if (rc == 0) {
		rc = ipc_call_sync(phone, call);
		if (held)
			task_release(held);
		// The call stays with the kernel; the task's tear-down collects its answer.
		if (rc != EOK)
			return sysipc_result(EINTR);
		if (answer_needs_processing(call))
			(void) process_answer(call);
	} else {
		ipc_set_retval(&call->data, rc);
	}
	rc = ipc_copy_words_to(reply, call->data.args, IPC_SHORT_LEN);
	ipc_sync_call_put(call);
	return sysipc_result(rc);
}

sysarg_t sys_ipc_call_sync_fast(sysarg_t phoneid, sysarg_t method, sysarg_t arg1, sysarg_t arg2,
    sysarg_t arg3, sysarg_t data)
{
	phone_t *phone = phone_get(phoneid);
	if (!phone)
		return sysipc_result(ENOENT);
	call_t *call = ipc_sync_call_get(FRAME_FAULTABLE);
	if (!call)
		return sysipc_result(ENOMEM);
	call_set_words(call, method, arg1, arg2, arg3, 0, 0);
	return ipc_sync_send(phone, call, data);
}

sysarg_t sys_ipc_call_sync_slow(sysarg_t phoneid, sysarg_t question, sysarg_t reply)
{
	phone_t *phone = phone_get(phoneid);
	if (!phone)
		return sysipc_result(ENOENT);
	call_t *call = ipc_sync_call_get(FRAME_FAULTABLE);
	if (!call)
		return sysipc_result(ENOMEM);
	int rc = ipc_copy_words_from(call->data.args, question, IPC_SHORT_LEN);
	if (rc != EOK) {
		ipc_sync_call_put(call);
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
	call_t *call = ipc_call_alloc(FRAME_FAULTABLE);
	if (!call)
		return IPC_CALLRET_TEMPORARY;
	call_set_words(call, method, arg1, arg2, arg3, arg4, 0);
	return ipc_async_send(phone, call);
}

sysarg_t sys_ipc_call_async_slow(sysarg_t phoneid, sysarg_t data)
{
	sysarg_t fail;
	phone_t *phone = async_phone(phoneid, &fail);
	if (!phone)
		return fail;
	call_t *call = ipc_call_alloc(FRAME_FAULTABLE);
	if (!call)
		return IPC_CALLRET_TEMPORARY;
	int rc = ipc_copy_words_from(call->data.args, data, IPC_SHORT_LEN);
	if (rc != EOK) {
		ipc_call_free(call);
		return sysipc_result(rc);
	}
	return ipc_async_send(phone, call);
}

// Answers a request taken off the dispatched list with its new words in place.
static int ipc_answer_with(call_t *call, ipc_data_t *olddata)
{
	// Without the old words pre-processing acts only on a hang-up.
	int rc = olddata || ipc_get_retval(&call->data) == EHANGUP
	    ? answer_preprocess(call, olddata)
	    : 0;
	ipc_answer(&TASK->answerbox, call);
	return rc;
}

// Answers a request the receiver never got or may not pass on, its pre-processing included.
static void ipc_answer_refused(call_t *call, int err)
{
	ipc_data_t olddata = call->data;
	bool needs_olddata = method_needs_olddata(ipc_get_method(&call->data));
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
	// The old words are copied only for the methods whose answer processing reads them.
	ipc_data_t olddata;
	bool needs_olddata = method_needs_olddata(ipc_get_method(&call->data));
	if (needs_olddata)
		olddata = call->data;
	call_set_words(call, retval, arg1, arg2, arg3, arg4, 0);
	return sysipc_result(ipc_answer_with(call, needs_olddata ? &olddata : nullptr));
}

sysarg_t sys_ipc_answer_slow(sysarg_t callid, sysarg_t data)
{
	if (callid & IPC_CALLID_NOTIFICATION)
		return 0;
	// The words first: a failed copy leaves the request unanswered and still dispatched.
	sysarg_t words[IPC_CALL_LEN];
	int rc = ipc_copy_words_from(words, data, IPC_SHORT_LEN);
	if (rc != EOK)
		return sysipc_result(rc);
	call_t *call = get_call(callid);
	if (!call)
		return sysipc_result(ENOENT);
	ipc_data_t olddata;
	bool needs_olddata = method_needs_olddata(ipc_get_method(&call->data));
	if (needs_olddata)
		olddata = call->data;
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
			if (method == IPC_M_CONNECT_TO_ME &&
			    (call->flags & IPC_CALL_PHONE_RESERVED)) {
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

	return sysipc_result(
	    ipc_forward(call, phone, &TASK->answerbox, static_cast<unsigned int>(mode)));
}

sysarg_t sys_ipc_forward_fast(sysarg_t callid, sysarg_t phoneid, sysarg_t method, sysarg_t arg1,
    sysarg_t arg2, sysarg_t mode)
{
	const sysarg_t words[IPC_CALL_LEN] = {method, arg1, arg2, 0, 0, 0};
	return sys_ipc_forward_common(callid, phoneid, words, false, mode);
}

sysarg_t sys_ipc_forward_slow(sysarg_t callid, sysarg_t phoneid, sysarg_t data, sysarg_t mode)
{
	sysarg_t words[IPC_CALL_LEN];
	int rc = ipc_copy_words_from(words, data, IPC_SHORT_LEN);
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
		// The sleep and the take of ipc_wait_for_call, one call level nearer the system
		// call, as every level below the sleep costs a window refill after the switch.
		bool stoppable = udebug_wait_begin();
		int slept = waitq_sleep_timeout(&box->wq, timeout, wflags);
		udebug_wait_end(stoppable);
		if (SYNCH_FAILED(slept))
			return 0;
		call_t *call = ipc_answerbox_take(box);
		if (!call)
			continue;
		sysarg_t callid = reinterpret_cast<sysarg_t>(call);

		if (call->flags & IPC_CALL_NOTIF) {
			call->data.phone = call->priv;
			int rc = ipc_copy_words_to(calldata, &call->data, sizeof(ipc_data_t));
			if (rc != EOK) {
				ipc_answerbox_requeue(box, call);
				return sysipc_result(rc);
			}
			ipc_call_free(call);
			return ipc_callid(call, IPC_CALLID_NOTIFICATION);
		}

		if (call->flags & IPC_CALL_ANSWERED) {
			if (!(call->flags & IPC_CALL_COLLECTED) && answer_needs_processing(call))
				(void) process_answer(call);
			if (call->flags & IPC_CALL_DISCARD_ANSWER) {
				ipc_call_free(call);
				continue;
			}
			int rc = ipc_copy_words_to(calldata, call->data.args, IPC_SHORT_LEN);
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

		if (ipc_copy_words_to(calldata, &call->data, sizeof(ipc_data_t)) == EOK)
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
