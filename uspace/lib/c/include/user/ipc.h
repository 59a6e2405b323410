// IPC from user space: calls, answers, waiting, hanging up, the kernel box and kernel events.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <abi/ipc.h>
#include <abi/udebug.h>
#include <user/syscall.h>

// A synchronous call with three arguments; the answer's words land in *answer. EOK or the
// sending error; the answer's own return value is answer->args[0].
inline long ipc_call_sync(long phone, uint64_t method, uint64_t a1, uint64_t a2, uint64_t a3,
    ipc_data_t *answer)
{
	return static_cast<long>(__syscall_ipc_call_sync_fast(static_cast<sysarg_t>(phone), method,
	    a1, a2, a3, sysarg(answer)));
}

// A synchronous call with all five arguments.
inline long ipc_call_sync_5(long phone, uint64_t method, uint64_t a1, uint64_t a2, uint64_t a3,
    uint64_t a4, uint64_t a5, ipc_data_t *answer)
{
	ipc_data_t request = {};
	request.args[0] = method;
	request.args[1] = a1;
	request.args[2] = a2;
	request.args[3] = a3;
	request.args[4] = a4;
	request.args[5] = a5;
	return static_cast<long>(__syscall_ipc_call_sync_slow(static_cast<sysarg_t>(phone),
	    sysarg(&request), sysarg(answer)));
}

// A call identifier, or IPC_CALLRET_FATAL / IPC_CALLRET_TEMPORARY.
inline uint64_t ipc_call_async(long phone, uint64_t method, uint64_t a1, uint64_t a2, uint64_t a3,
    uint64_t a4)
{
	return __syscall_ipc_call_async_fast(static_cast<sysarg_t>(phone), method, a1, a2, a3, a4);
}

// A call identifier with its kind bits, or 0 when the time ran out (0 usec: no limit).
inline uint64_t ipc_wait_for_call(ipc_data_t *data, uint64_t usec, uint64_t flags = 0)
{
	return __syscall_ipc_wait_for_call(sysarg(data), usec, flags);
}

inline long ipc_answer(uint64_t callid, long retval, uint64_t a1 = 0, uint64_t a2 = 0,
    uint64_t a3 = 0, uint64_t a4 = 0)
{
	return static_cast<long>(
	    __syscall_ipc_answer_fast(callid, static_cast<sysarg_t>(retval), a1, a2, a3, a4));
}

inline long ipc_hangup(long phone)
{
	return static_cast<long>(__syscall_ipc_hangup(static_cast<sysarg_t>(phone)));
}

// A phone to task `taskid`'s kernel box, or an error.
inline long ipc_connect_kbox(uint64_t taskid)
{
	return static_cast<long>(__syscall_ipc_connect_kbox(taskid));
}

inline long event_subscribe(uint64_t evno, uint64_t method)
{
	return static_cast<long>(__syscall_event_subscribe(evno, method));
}

inline bool ipc_is_notification(uint64_t callid)
{
	return (callid & IPC_CALLID_NOTIFICATION) != 0;
}

inline bool ipc_is_answer(uint64_t callid)
{
	return (callid & IPC_CALLID_ANSWERED) != 0;
}

inline long ipc_retval(const ipc_data_t &data)
{
	return static_cast<long>(static_cast<int64_t>(data.args[0]));
}
