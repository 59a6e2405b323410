// IPC as user space sees it: the message words, methods, call identifiers and send results.
#pragma once

#include <stddef.h>
#include <stdint.h>

// A task has this many phones; phone ids are 0 to IPC_MAX_PHONES - 1.
constexpr uint64_t IPC_MAX_PHONES = 32;
// Unanswered asynchronous calls one phone may carry.
constexpr uint64_t IPC_MAX_ASYNC_CALLS = 4;
// Words 0-5 of a message: what requests and answers exchange.
constexpr size_t IPC_CALL_LEN = 6;
// The largest IPC_M_DATA_WRITE or IPC_M_DATA_READ.
constexpr uint64_t DATA_XFER_LIMIT = 65536;

// The message: a received request or notification carries all eight words, everything else
// words 0-5.
struct ipc_data_t {
	uint64_t args[IPC_CALL_LEN];  // 0: method or return value; 1-5: arguments
	uint64_t task;                // request: the sending task's token
	uint64_t phone;  // request: the sending phone's token; notification: its counter
};

static_assert(sizeof(ipc_data_t) == 64);
static_assert(offsetof(ipc_data_t, args) == 0);
static_assert(offsetof(ipc_data_t, task) == 48);
static_assert(offsetof(ipc_data_t, phone) == 56);

// Methods the kernel interprets; user protocols start at IPC_FIRST_USER_METHOD.
constexpr uint64_t IPC_M_CONNECTION_CLONE = 1;  // arg1: my phone whose callee you get a phone to
constexpr uint64_t IPC_M_CONNECT_ME = 2;        // the sending phone is offered as a connection
constexpr uint64_t IPC_M_CONNECT_TO_ME = 3;     // answer arg5: the receiver's phone back to me
constexpr uint64_t IPC_M_CONNECT_ME_TO = 4;     // answer arg5: my new phone to the receiver
constexpr uint64_t IPC_M_PHONE_HUNGUP = 5;      // a phone to this box was hung up or slammed
constexpr uint64_t IPC_M_SHARE_OUT = 6;         // arg1: my area, arg3: flags the receiver may get
constexpr uint64_t IPC_M_SHARE_IN = 7;          // arg1: where I want it, arg2: its size
constexpr uint64_t IPC_M_DATA_WRITE = 8;        // arg1: my source, arg2: its size
constexpr uint64_t IPC_M_DATA_READ = 9;         // arg1: my destination, arg2: its size
constexpr uint64_t IPC_M_DEBUG_ALL = 10;        // served by the kernel box only
constexpr uint64_t IPC_FIRST_USER_METHOD = 512;

// Kind bits of a call identifier returned by the wait; a request has neither.
constexpr uint64_t IPC_CALLID_ANSWERED = 1;
constexpr uint64_t IPC_CALLID_NOTIFICATION = 2;
constexpr uint64_t IPC_CALLID_KIND_MASK = IPC_CALLID_ANSWERED | IPC_CALLID_NOTIFICATION;

// Failure values of the asynchronous sends (anything else is a call identifier).
constexpr uint64_t IPC_CALLRET_FATAL = static_cast<uint64_t>(-1);      // no such phone
constexpr uint64_t IPC_CALLRET_TEMPORARY = static_cast<uint64_t>(-2);  // too many unanswered

// Forwarding modes.
constexpr uint64_t IPC_FF_NONE = 0;
constexpr uint64_t IPC_FF_ROUTE_FROM_ME = 1;  // the receiver sees the forwarder as the sender

// Kernel events a task may subscribe to (sys_event_subscribe); each notification carries the
// subscription's method in word 0 and its running count in the phone word.
enum event_type_t : uint64_t {
	EVENT_KLOG = 0,      // words 1-3: log start, log length, characters not yet announced
	EVENT_KCONSOLE = 1,  // the kernel console gave the console back
	EVENT_FAULT = 2,     // words 1-3: task id low and high 32 bits, the thread's identity
	EVENT_END = 3,
};
