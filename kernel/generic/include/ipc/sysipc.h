// The IPC system calls and the kernel-interpreted methods.
#pragma once

#include <typedefs.h>
#include <abi/ipc.h>

struct call_t;
struct phone_t;
struct task_t;

// The methods whose answer pre-processing needs the request's words.
[[nodiscard]] bool answer_needs_olddata(sysarg_t method);
// Receiver side, before the answer leaves: completes connections, sharing and data transfers.
// 0, or the area-sharing result.
int answer_preprocess(call_t *answer, ipc_data_t *olddata);
// Sender side, when the answer is collected; the answer's return value.
int process_answer(call_t *call);
// Sender side, before the request leaves; 0 to send it, else the error to answer it with. A
// task it holds for the clone in flight comes back in *held (or null).
[[nodiscard]] int request_preprocess(call_t *call, phone_t *phone, task_t **held);

sysarg_t sys_ipc_call_sync_fast(sysarg_t phoneid, sysarg_t method, sysarg_t arg1, sysarg_t arg2,
    sysarg_t arg3, sysarg_t data);
sysarg_t sys_ipc_call_sync_slow(sysarg_t phoneid, sysarg_t question, sysarg_t reply);
sysarg_t sys_ipc_call_async_fast(sysarg_t phoneid, sysarg_t method, sysarg_t arg1, sysarg_t arg2,
    sysarg_t arg3, sysarg_t arg4);
sysarg_t sys_ipc_call_async_slow(sysarg_t phoneid, sysarg_t data);
sysarg_t sys_ipc_answer_fast(sysarg_t callid, sysarg_t retval, sysarg_t arg1, sysarg_t arg2,
    sysarg_t arg3, sysarg_t arg4);
sysarg_t sys_ipc_answer_slow(sysarg_t callid, sysarg_t data);
sysarg_t sys_ipc_forward_fast(sysarg_t callid, sysarg_t phoneid, sysarg_t method, sysarg_t arg1,
    sysarg_t arg2, sysarg_t mode);
sysarg_t sys_ipc_forward_slow(sysarg_t callid, sysarg_t phoneid, sysarg_t data, sysarg_t mode);
sysarg_t sys_ipc_wait_for_call(sysarg_t calldata, sysarg_t usec, sysarg_t flags);
sysarg_t sys_ipc_poke();
sysarg_t sys_ipc_hangup(sysarg_t phoneid);
