// A debugger's side of the protocol for the test programs: requests on a kernel-box phone.
#pragma once

#include "dtarget.h"

#include <user/errno.h>
#include <user/ipc.h>

namespace dbg {

inline long phone = -1;

// A synchronous debugging request; its outcome (sending error or return value), the answer in
// *answer.
inline long req(uint64_t op, uint64_t a2 = 0, uint64_t a3 = 0, uint64_t a4 = 0,
    ipc_data_t *answer = nullptr)
{
	ipc_data_t local;
	ipc_data_t *a = answer ? answer : &local;
	long rc = ipc_call_sync_5(phone, IPC_M_DEBUG_ALL, op, a2, a3, a4, 0, a);
	return rc == EOK ? ipc_retval(*a) : rc;
}

// Sends a go and leaves it pending: its call identifier.
inline uint64_t go_async(uint64_t thread)
{
	return ipc_call_async(phone, IPC_M_DEBUG_ALL, UDEBUG_M_GO, thread, 0, 0);
}

// A request that reaches this task while it waits for something else: the target's hang-up of
// its phone 0 when it dies, which its tear-down waits for. Answered at once.
inline void answer_stray(uint64_t callid)
{
	if (callid != 0 && !(callid & IPC_CALLID_KIND_MASK))
		ipc_answer(callid, EOK);
}

// Waits up to usec for whatever comes, answering stray requests.
inline void pump(uint64_t usec)
{
	ipc_data_t data;
	answer_stray(ipc_wait_for_call(&data, usec));
}

// Connects to the task's kernel box until it is gone: the last answer (ENOENT once it is).
inline long connect_until_gone(uint64_t task)
{
	long rc = EOK;
	for (int i = 0; i < 2000 && rc != ENOENT; i++) {
		pump(5000);
		rc = ipc_connect_kbox(task);
		if (rc >= 0)
			ipc_hangup(rc);
	}
	return rc;
}

// Waits for the answer to `callid`; 0 on success with the answer in *answer.
inline bool wait_answer(uint64_t callid, ipc_data_t *answer, uint64_t usec = 3'000'000)
{
	for (int i = 0; i < 100; i++) {
		uint64_t got = ipc_wait_for_call(answer, usec);
		if (got == 0)
			return false;
		if (got == (callid | IPC_CALLID_ANSWERED))
			return true;
		answer_stray(got);
	}
	return false;
}

// Takes the target's hello from phone 0 and answers it; the marker's address, or 0.
inline uint64_t take_hello()
{
	ipc_data_t data;
	for (int i = 0; i < 10; i++) {
		uint64_t callid = ipc_wait_for_call(&data, 3'000'000);
		if (callid == 0)
			return 0;
		if (callid & IPC_CALLID_KIND_MASK)
			continue;
		if (data.args[0] == DTARGET_HELLO) {
			ipc_answer(callid, EOK);
			return data.args[1];
		}
		ipc_answer(callid, ENOTSUP);
	}
	return 0;
}

}  // namespace dbg
