// The IPC library (namespace ipc): connections, calls (synchronous, and asynchronous with a
// callback or a wait), a receive loop that hands answers to their callers and requests to the
// server, answers, forwarding, and typed helpers for the methods the kernel interprets (data write
// and read, sharing out and in, connections). Every call returns a plain error code unless it says
// otherwise: EOK, the kernel's refusal, or the answer's return value.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <abi/errno.h>
#include <abi/ipc.h>

using ipc_callid_t = uint64_t;

// Phone 0 of every init task but the first reaches the first init task's box.
constexpr int IPC_PHONE_NS = 0;

// The library's calls live in namespace ipc beside the plain stubs of <user/ipc.h>.
namespace ipc {

// --- Calls ------------------------------------------------------------------------------------

// A synchronous call with up to three arguments; the answer's words go to *answer (may be null).
[[nodiscard]] long call_sync(int phone, uint64_t method, uint64_t a1 = 0, uint64_t a2 = 0,
    uint64_t a3 = 0, ipc_data_t *answer = nullptr);
// The same with all five arguments of *question.
[[nodiscard]] long call_sync_slow(int phone, const ipc_data_t *question,
    ipc_data_t *answer = nullptr);

// Runs in whichever thread collects the answer: retval is the answer's word 0.
using ipc_async_fn_t = void (*)(void *arg, long retval, const ipc_data_t *answer);

// One thread of the task at a time waits in the kernel's box; it hands answers to their callers
// and requests to ipc_receive, while the others wait for it.
//
// An asynchronous call: the library's handle of it, or IPC_CALLRET_FATAL (no such phone),
// IPC_CALLRET_TEMPORARY (the phone carries IPC_MAX_ASYNC_CALLS unanswered calls) or ELIMIT as a
// call id (the library's table of outstanding calls is full). With fn, fn(arg, ...) runs once when
// the answer is collected and the call cannot be waited for; without fn, ipc_wait_answer collects
// it.
[[nodiscard]] ipc_callid_t call_async(int phone, uint64_t method, uint64_t a1 = 0, uint64_t a2 = 0,
    uint64_t a3 = 0, uint64_t a4 = 0, ipc_async_fn_t fn = nullptr, void *arg = nullptr);
[[nodiscard]] ipc_callid_t call_async_slow(int phone, const ipc_data_t *question,
    ipc_async_fn_t fn = nullptr, void *arg = nullptr);
// Whether an asynchronous send failed rather than gave a call id.
bool callid_failed(ipc_callid_t id);
// Waits for the answer of an asynchronous call made without a callback: the answer's return
// value, its words in *answer (may be null); ENOENT for a handle the library does not hold
// (already collected, or a failure value).
[[nodiscard]] long wait_answer(ipc_callid_t id, ipc_data_t *answer = nullptr);
// Collects answers for at most usec microseconds (0: only those already there), running
// callbacks; requests that arrive meanwhile stay for ipc_receive. How many answers it took.
unsigned collect_answers(uint64_t usec);
// Asynchronous calls of this task still waiting for their answer.
unsigned outstanding();

// --- Receiving and answering ------------------------------------------------------------------

// The next request or notification for this task, its words in *call: answers arriving first are
// handed to their callers. usec 0 waits without limit; nonblocking returns at once. 0 when the
// time ran out, nothing was there, or the box was poked.
[[nodiscard]] ipc_callid_t receive(ipc_data_t *call, uint64_t usec = 0, bool nonblocking = false);
inline bool is_notification(ipc_callid_t id)
{
	return (id & IPC_CALLID_NOTIFICATION) != 0;
}
inline uint64_t method(const ipc_data_t *call)
{
	return call->args[0];
}

[[nodiscard]] long answer(ipc_callid_t id, long retval, uint64_t a1 = 0, uint64_t a2 = 0,
    uint64_t a3 = 0, uint64_t a4 = 0);
[[nodiscard]] long answer_slow(ipc_callid_t id, const ipc_data_t *answer);
// Passes a request on through phone: fast form with a new method and two arguments, slow form
// with all words of *words. mode IPC_FF_ROUTE_FROM_ME makes this task the sender.
[[nodiscard]] long forward(ipc_callid_t id, int phone, uint64_t method, uint64_t a1 = 0,
    uint64_t a2 = 0, uint64_t mode = IPC_FF_NONE);
[[nodiscard]] long forward_slow(ipc_callid_t id, int phone, const ipc_data_t *words,
    uint64_t mode = IPC_FF_NONE);
[[nodiscard]] long hangup(int phone);
// Wakes one thread of this task waiting in ipc_receive.
void poke();

// A server's handler: answers (or forwards, or keeps) the request; false ends the loop.
using ipc_handler_t = bool (*)(void *ctx, ipc_callid_t id, ipc_data_t *call);
// Receives requests and hands each to handler until it returns false; notifications too
// (is_notification(id)), which need no answer.
void serve(ipc_handler_t handler, void *ctx);

// --- Connections ------------------------------------------------------------------------------

// A new phone to the box behind phone (IPC_M_CONNECT_ME_TO with a1-a3 for the receiver): its id,
// or a negative error code.
[[nodiscard]] int connect_me_to(int phone, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0);
// Offers the receiver behind phone a phone to this task's box (IPC_M_CONNECT_TO_ME).
[[nodiscard]] long connect_to_me(int phone, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0);
// In the receiver of IPC_M_CONNECT_TO_ME: the phone it gets when it answers EOK.
inline int offered_phone(const ipc_data_t *call)
{
	return static_cast<int>(call->args[5]);
}

// --- Data and sharing -------------------------------------------------------------------------

// Sends size bytes of src; the receiver may take fewer: *taken (may be null) says how many.
[[nodiscard]] long data_write(int phone, const void *src, size_t size, size_t *taken = nullptr);
// In the receiver: takes at most the request's size into dst (size may shrink it).
[[nodiscard]] long data_write_accept(ipc_callid_t id, void *dst, size_t size);
inline size_t data_size(const ipc_data_t *call)
{
	return call->args[2];
}
// Reads at most size bytes into dst; *got (may be null) says how many came.
[[nodiscard]] long data_read(int phone, void *dst, size_t size, size_t *got = nullptr);
// In the receiver: gives size bytes of src (no more than asked for).
[[nodiscard]] long data_read_accept(ipc_callid_t id, const void *src, size_t size);

// Offers the area at base to the receiver with at most flags (AS_AREA_*).
[[nodiscard]] long share_out(int phone, void *base, unsigned flags);
// In the receiver: maps the offered area at dst.
[[nodiscard]] long share_out_accept(ipc_callid_t id, void *dst);
// Asks for an area of size bytes at dst from the receiver; flags are what it allows.
[[nodiscard]] long share_in(int phone, void *dst, size_t size);
// In the receiver: shares its area at base with the asker with flags.
[[nodiscard]] long share_in_accept(ipc_callid_t id, void *base, unsigned flags);

}  // namespace ipc

using ipc::ipc_async_fn_t;
using ipc::ipc_handler_t;
