// IPC calls between two tasks: synchronous and asynchronous calls in both forms with their
// answers, the limit on unanswered asynchronous calls, bad phone and call ids, calls through
// free and hung-up phones, and phone slots reused only once their calls were collected.
#include "ipc_fixture.h"
#include <the.h>

struct ipc1_ctx_t {
	task_t *server_task;
	ipc_test_server_t server;
};

static ipc1_ctx_t ipc1;

static void ipc1_client_calls(int ph)
{
	ipc_data_t answer;
	bool ok = ipc_test_sync(ph, IPC_TEST_ECHO, 1, 2, 3, &answer) == EOK;
	ipc_test_check(ok && answer.args[1] == 2 && answer.args[2] == 4 && answer.args[3] == 3 &&
	        answer.args[4] == 0 && answer.args[5] == 0,
	    "synchronous fast call: wrong answer");
	ipc_test_check(ipc1.server.last_task == reinterpret_cast<sysarg_t>(TASK) &&
	        ipc1.server.last_phone == reinterpret_cast<sysarg_t>(ipc_test_phone(ph)),
	    "the receiver did not see the sending task and phone");

	ipc_data_t question = {};
	sysarg_t words[IPC_CALL_LEN] = {IPC_TEST_ECHO, 10, 20, 30, 40, 50};
	for (size_t i = 0; i < IPC_CALL_LEN; i++)
		question.args[i] = words[i];
	sysarg_t rc = sys_ipc_call_sync_slow(static_cast<sysarg_t>(ph),
	    reinterpret_cast<sysarg_t>(&question), reinterpret_cast<sysarg_t>(&answer));
	ipc_test_check(rc == EOK && answer.args[0] == EOK && answer.args[1] == 11 &&
	        answer.args[2] == 40 && answer.args[3] == 30 && answer.args[4] == 40,
	    "synchronous slow call: wrong answer");
	ipc_test_check(sys_ipc_call_sync_slow(static_cast<sysarg_t>(ph), 0,
	                   reinterpret_cast<sysarg_t>(&answer)) == static_cast<sysarg_t>(EPERM),
	    "synchronous slow call from no memory did not fail with EPERM");

	// Four unanswered asynchronous calls fill the phone; sync calls are not limited.
	sysarg_t ids[IPC_MAX_ASYNC_CALLS];
	question.args[0] = IPC_TEST_HOLD;
	for (size_t i = 0; i < IPC_MAX_ASYNC_CALLS; i++) {
		if (i % 2)
			ids[i] = sys_ipc_call_async_slow(static_cast<sysarg_t>(ph),
			    reinterpret_cast<sysarg_t>(&question));
		else
			ids[i] = sys_ipc_call_async_fast(static_cast<sysarg_t>(ph), IPC_TEST_HOLD,
			    i, 0, 0, 0);
		ipc_test_check(ids[i] != IPC_CALLRET_FATAL && ids[i] != IPC_CALLRET_TEMPORARY &&
		        (ids[i] & IPC_CALLID_KIND_MASK) == 0,
		    "asynchronous call refused");
	}
	ipc_test_check(sys_ipc_call_async_fast(static_cast<sysarg_t>(ph), IPC_TEST_HOLD, 0, 0, 0,
	                   0) == IPC_CALLRET_TEMPORARY,
	    "a fifth unanswered asynchronous call was not refused");
	ipc_test_check(sys_ipc_call_async_slow(static_cast<sysarg_t>(ph),
	                   reinterpret_cast<sysarg_t>(&question)) == IPC_CALLRET_TEMPORARY,
	    "a fifth unanswered asynchronous slow call was not refused");
	ipc_test_check(ipc_test_sync(ph, IPC_TEST_RELEASE, 0, 0, 0, &answer) == EOK,
	    "releasing the held calls failed");

	// The answers come in the order the server gave them, each with the answered bit.
	for (size_t i = 0; i < IPC_MAX_ASYNC_CALLS; i++) {
		sysarg_t id = ipc_test_receive(&answer);
		ipc_test_check(id == (ids[i] | IPC_CALLID_ANSWERED) && answer.args[0] == EOK &&
		        answer.args[1] == i,
		    "asynchronous answers out of order or wrong");
	}
	ipc_test_check(atomic_get(&ipc_test_phone(ph)->active_calls) == 0,
	    "collected answers left the phone counting calls");

	ipc_test_check(ipc_test_sync(ph, 999999, 0, 0, 0, &answer) == ENOTSUP,
	    "the server's refusal did not arrive");
}

static void ipc1_client_errors(int ph)
{
	ipc_data_t answer;
	ipc_test_check(sys_ipc_call_sync_fast(IPC_MAX_PHONES, IPC_TEST_ECHO, 0, 0, 0,
	                   reinterpret_cast<sysarg_t>(&answer)) == static_cast<sysarg_t>(ENOENT),
	    "synchronous call on phone 32 did not fail with ENOENT");
	ipc_test_check(sys_ipc_call_async_fast(IPC_MAX_PHONES, IPC_TEST_ECHO, 0, 0, 0, 0) ==
	        IPC_CALLRET_FATAL,
	    "asynchronous call on phone 32 did not give -1");
	ipc_test_check(sys_ipc_hangup(IPC_MAX_PHONES) == static_cast<sysarg_t>(ENOENT),
	    "hang-up of phone 32 did not fail with ENOENT");
	ipc_test_check(sys_ipc_answer_fast(0x12345670, EOK, 0, 0, 0, 0) ==
	        static_cast<sysarg_t>(ENOENT),
	    "answering an unknown call id did not fail with ENOENT");
	ipc_test_check(sys_ipc_answer_fast(0x12345670 | IPC_CALLID_NOTIFICATION, EOK, 0, 0, 0, 0) ==
	        0,
	    "answering a notification id did not succeed silently");

	// A free phone answers ENOENT at once, and the call's answer is still collected.
	int free_ph = phone_alloc(TASK);
	phone_dealloc(free_ph);
	ipc_test_check(ipc_test_sync(free_ph, IPC_TEST_ECHO, 0, 0, 0, &answer) == ENOENT,
	    "call through a free phone not answered ENOENT");
	ipc_test_check(sys_ipc_hangup(static_cast<sysarg_t>(free_ph)) ==
	        static_cast<sysarg_t>(ENOENT),
	    "hang-up of a free phone did not fail with ENOENT");
	ipc_test_check(atomic_get(&ipc_test_phone(free_ph)->active_calls) == 0,
	    "an immediate answer left the phone counting");

	// Hang up: the server hears of it, calls are answered EHANGUP, a second hang-up fails.
	ipc_test_check(sys_ipc_hangup(static_cast<sysarg_t>(ph)) == EOK, "hang-up failed");
	ipc_test_check(ipc_test_phone(ph)->state == IPC_PHONE_HUNGUP, "phone not hung up");
	ipc_test_check(ipc_test_sync(ph, IPC_TEST_ECHO, 0, 0, 0, &answer) == EHANGUP,
	    "call through a hung-up phone not answered EHANGUP");
	ipc_test_check(sys_ipc_hangup(static_cast<sysarg_t>(ph)) == static_cast<sysarg_t>(ENOENT),
	    "second hang-up did not fail with ENOENT");

	// The slot is not reused while the hang-up message is unanswered or uncollected.
	int again = phone_alloc(TASK);
	ipc_test_check(again != ph, "a hung-up phone with a call in flight was reused");
	phone_dealloc(again);
	// Collects the discarded answer to the hang-up message, then times out.
	ipc_test_check(sys_ipc_wait_for_call(reinterpret_cast<sysarg_t>(&answer), 200000, 0) == 0,
	    "a discarded answer reached the receiver");
	ipc_test_check(atomic_get(&ipc_test_phone(ph)->active_calls) == 0,
	    "the hang-up message's answer was not collected");
	again = phone_alloc(TASK);
	ipc_test_check(again == ph, "a hung-up phone with no calls was not reused");
	phone_dealloc(again);

	// With every slot taken there is none to give.
	int taken[IPC_MAX_PHONES];
	size_t n = 0;
	while (n < IPC_MAX_PHONES && (taken[n] = phone_alloc(TASK)) >= 0)
		n++;
	ipc_test_check(phone_alloc(TASK) == -1, "a 33rd phone was handed out");
	ipc_test_check(n + ipc_test_phones_in(IPC_PHONE_CONNECTED) == IPC_MAX_PHONES,
	    "not every free slot was handed out");
	for (size_t i = 0; i < n; i++)
		phone_dealloc(taken[i]);
}

static void ipc1_client(void *)
{
	int ph = ipc_test_connect(ipc1.server_task);
	int quit_ph = ipc_test_connect(ipc1.server_task);
	if (ipc_test_check(ph >= 0 && quit_ph >= 0, "cannot connect to the server")) {
		ipc1_client_calls(ph);
		ipc1_client_errors(ph);
		ipc_data_t answer;
		ipc_test_check(ipc_test_sync(quit_ph, IPC_TEST_QUIT, 0, 0, 0, &answer) == EOK,
		    "the server did not quit");
	}
	ipc_cleanup();
	ipc_test_check(ipc_test_phones_in(IPC_PHONE_FREE) == IPC_MAX_PHONES,
	    "a phone outlived the tear-down");
}

const char *test_ipc1()
{
	ipc_test_reset();
	ipc_test_server_init(&ipc1.server);
	ipc1.server_task = ipc_test_task("ipc1-server");
	task_t *client_task = ipc_test_task("ipc1-client");
	thread_t *server =
	    ipc_test_thread(ipc1.server_task, ipc_test_server, &ipc1.server, "ipc1-s");
	semaphore_down(&ipc1.server.started);
	thread_t *client = ipc_test_thread(client_task, ipc1_client, nullptr, "ipc1-c");
	ipc_test_join(client);
	ipc_test_join(server);
	ipc_test_check(ipc1.server.hungup == 1, "the server did not hear the hang-up once");
	task_release(client_task);
	task_release(ipc1.server_task);
	return ipc_test_failure;
}
