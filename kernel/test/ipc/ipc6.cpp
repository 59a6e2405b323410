// IPC under load: client tasks make many mixed synchronous, asynchronous and data-writing calls
// against one server with two receiving threads, all preempting each other. Every call is
// answered exactly once with its own words, and nothing stays counted or queued.
#include "ipc_fixture.h"
#include <lib/memfnc.h>
#include <the.h>

constexpr size_t IPC6_CLIENTS = 4;
constexpr size_t IPC6_RECEIVERS = 2;
constexpr size_t IPC6_CALLS = 1500;  // per client
constexpr size_t IPC6_WRITE = 256;

struct ipc6_ctx_t {
	task_t *server_task;
	atomic_t answered;  // requests the server answered
	atomic_t quits;     // receivers that were told to stop
	uint8_t client_bufs[IPC6_CLIENTS][IPC6_WRITE];
	uint8_t server_bufs[IPC6_RECEIVERS][IPC6_WRITE];
};

static ipc6_ctx_t ipc6;

static void ipc6_receiver(void *arg)
{
	uintptr_t me = reinterpret_cast<uintptr_t>(arg);
	for (;;) {
		ipc_data_t data;
		sysarg_t id = ipc_test_receive(&data);
		if (!ipc_test_check(id != 0, "a receiver waited in vain"))
			break;
		if (id & IPC_CALLID_KIND_MASK)
			continue;
		sysarg_t method = data.args[0];
		if (method == IPC_M_PHONE_HUNGUP) {
			(void) sys_ipc_answer_fast(id, EOK, 0, 0, 0, 0);
			continue;
		}
		atomic_inc(&ipc6.answered);
		if (method == IPC_M_DATA_WRITE) {
			uint8_t *buf = ipc6.server_bufs[me];
			(void) sys_ipc_answer_fast(id, EOK, reinterpret_cast<sysarg_t>(buf),
			    data.args[2], 0, 0);
			// The client wrote its number into every byte.
			ipc_test_check(buf[0] == buf[IPC6_WRITE - 1] && buf[0] == data.args[3],
			    "a data write delivered the wrong bytes");
		} else if (method == IPC_TEST_QUIT) {
			(void) sys_ipc_answer_fast(id, EOK, 0, 0, 0, 0);
			break;
		} else {
			(void) sys_ipc_answer_fast(id, EOK, data.args[1] + 1, data.args[2] * 2,
			    data.args[3], 0);
		}
	}
	// The last receiver tears the task's IPC down.
	if (atomic_postinc(&ipc6.quits) == IPC6_RECEIVERS - 1)
		ipc_cleanup();
}

// An asynchronous answer: its id must be one still outstanding, with the words it was sent.
static void ipc6_collect(sysarg_t *outstanding, size_t *n)
{
	ipc_data_t answer;
	sysarg_t id = ipc_test_receive(&answer);
	for (size_t i = 0; i < *n; i++) {
		if ((outstanding[i] | IPC_CALLID_ANSWERED) == id) {
			ipc_test_check(answer.args[0] == EOK &&
			        answer.args[1] == answer.args[3] + 1,
			    "an asynchronous answer carried the wrong words");
			outstanding[i] = outstanding[--*n];
			return;
		}
	}
	ipc_test_check(false, "an answer to no outstanding call, or none");
}

static void ipc6_client(void *arg)
{
	uintptr_t me = reinterpret_cast<uintptr_t>(arg);
	int ph = ipc_test_connect(ipc6.server_task);
	if (!ipc_test_check(ph >= 0, "a client cannot connect")) {
		ipc_cleanup();
		return;
	}
	sysarg_t sph = static_cast<sysarg_t>(ph);
	uint8_t *buf = ipc6.client_bufs[me];
	memset(buf, static_cast<int>(me), IPC6_WRITE);

	sysarg_t outstanding[IPC_MAX_ASYNC_CALLS];
	size_t n = 0;
	for (size_t i = 0; i < IPC6_CALLS && !ipc_test_failure; i++) {
		ipc_data_t answer;
		switch (i % 3) {
		case 0:
			ipc_test_check(ipc_test_sync(ph, IPC_TEST_ECHO, i, me, 0, &answer) == EOK &&
			        answer.args[1] == i + 1 && answer.args[2] == me * 2,
			    "a synchronous answer carried the wrong words");
			break;
		case 1: {
			sysarg_t id;
			while ((id = sys_ipc_call_async_fast(sph, IPC_TEST_ECHO, i, 0, i, 0)) ==
			    IPC_CALLRET_TEMPORARY)
				ipc6_collect(outstanding, &n);
			if (ipc_test_check(n < IPC_MAX_ASYNC_CALLS && id != IPC_CALLRET_FATAL,
			        "the phone took more than four asynchronous calls"))
				outstanding[n++] = id;
			break;
		}
		case 2:
			ipc_test_check(ipc_test_sync(ph, IPC_M_DATA_WRITE,
			                   reinterpret_cast<sysarg_t>(buf), IPC6_WRITE, me,
			                   &answer) == EOK,
			    "a data write failed");
			break;
		}
	}
	while (n > 0 && !ipc_test_failure)
		ipc6_collect(outstanding, &n);
	ipc_test_check(atomic_get(&ipc_test_phone(ph)->active_calls) == 0,
	    "a client's phone still counts calls");
	ipc_cleanup();
}

const char *test_ipc6()
{
	ipc_test_reset();
	atomic_set(&ipc6.answered, 0);
	atomic_set(&ipc6.quits, 0);
	ipc6.server_task = ipc_test_task("ipc6-server");
	thread_t *receivers[IPC6_RECEIVERS];
	for (uintptr_t i = 0; i < IPC6_RECEIVERS; i++)
		receivers[i] = ipc_test_thread(ipc6.server_task, ipc6_receiver,
		    reinterpret_cast<void *>(i), "ipc6-s");

	task_t *clients[IPC6_CLIENTS];
	thread_t *threads[IPC6_CLIENTS];
	for (uintptr_t i = 0; i < IPC6_CLIENTS; i++) {
		clients[i] = ipc_test_task("ipc6-client");
		threads[i] =
		    ipc_test_thread(clients[i], ipc6_client, reinterpret_cast<void *>(i), "ipc6-c");
	}
	for (size_t i = 0; i < IPC6_CLIENTS; i++)
		ipc_test_join(threads[i]);

	// One stop for each receiver, through a task of its own.
	task_t *stopper = ipc_test_task("ipc6-stop");
	thread_t *stop = ipc_test_thread(
	    stopper,
	    [](void *) {
		    int ph = ipc_test_connect(ipc6.server_task);
		    ipc_data_t answer;
		    for (size_t i = 0; i < IPC6_RECEIVERS && ph >= 0; i++)
			    ipc_test_check(ipc_test_sync(ph, IPC_TEST_QUIT, 0, 0, 0, &answer) ==
			            EOK,
			        "a receiver did not stop");
		    ipc_cleanup();
	    },
	    nullptr, "ipc6-stop");
	ipc_test_join(stop);
	for (size_t i = 0; i < IPC6_RECEIVERS; i++)
		ipc_test_join(receivers[i]);

	TPRINTF("%lu calls answered\n", atomic_get(&ipc6.answered));
	ipc_test_check(atomic_get(&ipc6.answered) == IPC6_CLIENTS * IPC6_CALLS + IPC6_RECEIVERS,
	    "not every call was answered once");
	task_release(stopper);
	for (size_t i = 0; i < IPC6_CLIENTS; i++)
		task_release(clients[i]);
	task_release(ipc6.server_task);
	return ipc_test_failure;
}
