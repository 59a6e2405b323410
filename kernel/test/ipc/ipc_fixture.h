// A small world for the IPC self-tests: tasks made by the kernel whose kernel threads talk
// through the IPC system calls, with kernel buffers standing for user memory.
#pragma once

#include <abi/errno.h>
#include <abi/ipc.h>
#include <ipc/ipc.h>
#include <ipc/ipcrsc.h>
#include <ipc/sysipc.h>
#include <proc/task.h>
#include <proc/thread.h>
#include <synch/semaphore.h>
#include <test.h>

// Methods of the test protocol.
constexpr sysarg_t IPC_TEST_ECHO = 1000;     // answers EOK, arg1 + 1, arg2 * 2, arg3, arg4
constexpr sysarg_t IPC_TEST_HOLD = 1001;     // kept unanswered until IPC_TEST_RELEASE
constexpr sysarg_t IPC_TEST_RELEASE = 1002;  // answers the held calls in order, then this one
constexpr sysarg_t IPC_TEST_QUIT = 1003;     // answered, then the server stops
constexpr sysarg_t IPC_TEST_HANGUP = 1004;   // answered EHANGUP

// The first failure any thread of the running test saw; null while all is well.
extern const char *ipc_test_failure;
void ipc_test_reset();
// Records `msg` as the failure unless one was recorded before; returns `ok`.
bool ipc_test_check(bool ok, const char *msg);

task_t *ipc_test_task(const char *name);
thread_t *ipc_test_thread(task_t *task, thread_func_t func, void *arg, const char *name);
// Joins and detaches.
void ipc_test_join(thread_t *thread);
// Returns once `thread` sleeps, so that what it waits for can be arranged behind its back.
void ipc_test_until_sleeping(thread_t *thread);

// A new phone of the current task connected to `task`'s box; its id, or -1.
int ipc_test_connect(task_t *task);
// The current task's phone `phoneid`.
phone_t *ipc_test_phone(int phoneid);
// Waits up to two seconds for the next item of the current task's box.
sysarg_t ipc_test_receive(ipc_data_t *data);

// The echo server: serves the test protocol until IPC_TEST_QUIT, then tears its task's IPC
// down. The counts tell what it saw.
struct ipc_test_server_t {
	semaphore_t started;
	size_t hungup;        // IPC_M_PHONE_HUNGUP messages answered
	size_t served;        // other requests answered
	sysarg_t last_task;   // word 6 of the last request
	sysarg_t last_phone;  // word 7 of the last request
};
void ipc_test_server_init(ipc_test_server_t *server);
void ipc_test_server(void *arg);

// Counts the current task's phones in `state`.
size_t ipc_test_phones_in(ipc_phone_state_t state);
// A synchronous fast call; the answer's return value, or the call's own error.
int ipc_test_sync(int phoneid, sysarg_t method, sysarg_t arg1, sysarg_t arg2, sysarg_t arg3,
    ipc_data_t *answer);
