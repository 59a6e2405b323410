// The answer box: a notification, an answer and a request pending at once come out in that
// order with their kind bits; a failed copy to the receiver keeps an answer or notification
// queued (counted once) and answers a request EPARTY; time-outs, non-blocking waits and pokes
// return 0; at most 64 notifications wait in a box.
#include "ipc_fixture.h"
#include <the.h>

constexpr sysarg_t IPC4_NOTIF_METHOD = 2000;

struct ipc4_ctx_t {
	task_t *server_task;
	task_t *box_task;
	ipc_test_server_t server;
	semaphore_t go;    // the other task may send its request
	semaphore_t sent;  // it did
	int send_rc;       // what its request was answered
	sysarg_t poked;    // what a poked wait returned
};

static ipc4_ctx_t ipc4;

// The other task: one request to the box under test, twice.
static void ipc4_caller(void *)
{
	int ph = ipc_test_connect(ipc4.box_task);
	ipc_test_check(ph >= 0, "the caller cannot connect");
	for (int round = 0; round < 2; round++) {
		semaphore_down(&ipc4.go);
		sysarg_t id =
		    sys_ipc_call_async_fast(static_cast<sysarg_t>(ph), IPC_TEST_ECHO, 1, 0, 0, 0);
		semaphore_up(&ipc4.sent);
		ipc_data_t answer;
		ipc_test_check(ipc_test_receive(&answer) == (id | IPC_CALLID_ANSWERED),
		    "the caller got no answer");
		ipc4.send_rc = ipc_get_retval(&answer);
	}
	// Its hang-up would be one more item in the box under test.
	semaphore_down(&ipc4.go);
	ipc_cleanup();
}

static void ipc4_notify(sysarg_t counter)
{
	call_t *call = ipc_call_alloc(0);
	call->flags |= IPC_CALL_NOTIF;
	call->priv = counter;
	ipc_set_arg(&call->data, 0, IPC4_NOTIF_METHOD);
	ipc_set_arg(&call->data, 1, counter * 10);
	if (!ipc_answerbox_notify(&TASK->answerbox, call))
		ipc_call_free(call);
}

static sysarg_t ipc4_poll(ipc_data_t *data)
{
	return sys_ipc_wait_for_call(reinterpret_cast<sysarg_t>(data), 0, SYNCH_FLAGS_NON_BLOCKING);
}

// An answer to a held call lands in this task's box; the async call's id.
static sysarg_t ipc4_queue_answer(int ph)
{
	ipc_data_t answer;
	sysarg_t id = sys_ipc_call_async_fast(static_cast<sysarg_t>(ph), IPC_TEST_HOLD, 0, 0, 0, 0);
	ipc_test_check(ipc_test_sync(ph, IPC_TEST_RELEASE, 0, 0, 0, &answer) == EOK,
	    "release failed");
	return id;
}

static void ipc4_order(int ph)
{
	sysarg_t held = ipc4_queue_answer(ph);
	semaphore_up(&ipc4.go);
	semaphore_down(&ipc4.sent);
	ipc4_notify(7);

	ipc_data_t data;
	sysarg_t id = ipc4_poll(&data);
	ipc_test_check((id & IPC_CALLID_KIND_MASK) == IPC_CALLID_NOTIFICATION &&
	        data.args[0] == IPC4_NOTIF_METHOD && data.args[1] == 70 && data.phone == 7,
	    "the notification did not come first");
	id = ipc4_poll(&data);
	ipc_test_check(id == (held | IPC_CALLID_ANSWERED), "the answer did not come second");
	id = ipc4_poll(&data);
	ipc_test_check(id != 0 && (id & IPC_CALLID_KIND_MASK) == 0 && data.args[0] == IPC_TEST_ECHO,
	    "the request did not come last");
	(void) sys_ipc_answer_fast(id, EOK, 0, 0, 0, 0);
	ipc_test_check(ipc4_poll(&data) == 0, "an empty box handed out an item");
}

static void ipc4_copy_failures(int ph)
{
	ipc_data_t data;
	phone_t *phone = ipc_test_phone(ph);
	uint64_t received = TASK->ipc_info.answer_received;

	sysarg_t held = ipc4_queue_answer(ph);
	ipc_test_check(sys_ipc_wait_for_call(0, 0, SYNCH_FLAGS_NON_BLOCKING) ==
	        static_cast<sysarg_t>(EPERM),
	    "an answer copied to no memory did not fail with EPERM");
	ipc_test_check(atomic_get(&phone->active_calls) == 0, "the answer was not counted once");
	ipc_test_check(ipc4_poll(&data) == (held | IPC_CALLID_ANSWERED),
	    "the answer whose copy failed was lost");
	ipc_test_check(atomic_get(&phone->active_calls) == 0, "the answer was counted twice");
	// Two answers: the release and the held call.
	ipc_test_check(TASK->ipc_info.answer_received == received + 2, "answers miscounted");

	ipc4_notify(8);
	ipc_test_check(sys_ipc_wait_for_call(0, 0, SYNCH_FLAGS_NON_BLOCKING) ==
	        static_cast<sysarg_t>(EPERM),
	    "a notification copied to no memory did not fail with EPERM");
	sysarg_t id = ipc4_poll(&data);
	ipc_test_check((id & IPC_CALLID_KIND_MASK) == IPC_CALLID_NOTIFICATION && data.phone == 8,
	    "the notification whose copy failed was lost");

	// A request whose copy fails is answered EPARTY; the wait returns 0.
	semaphore_up(&ipc4.go);
	semaphore_down(&ipc4.sent);
	ipc_test_check(sys_ipc_wait_for_call(0, 0, SYNCH_FLAGS_NON_BLOCKING) == 0,
	    "a request copied to no memory was not swallowed");
	ipc_test_check(ipc4_poll(&data) == 0, "the request stayed in the box");
}

static void ipc4_poked_waiter(void *)
{
	ipc_data_t data;
	ipc4.poked = sys_ipc_wait_for_call(reinterpret_cast<sysarg_t>(&data), 0, 0);
}

static void ipc4_waits()
{
	ipc_data_t data;
	ipc_test_check(sys_ipc_wait_for_call(reinterpret_cast<sysarg_t>(&data), 20000, 0) == 0,
	    "a wait with a time-out on an empty box returned an item");
	ipc4.poked = 1;
	thread_t *waiter = ipc_test_thread(TASK, ipc4_poked_waiter, nullptr, "ipc4-wait");
	ipc_test_until_sleeping(waiter);
	ipc_test_check(sys_ipc_poke() == 0, "poke did not return 0");
	ipc_test_join(waiter);
	ipc_test_check(ipc4.poked == 0, "a poked wait did not return 0");
	ipc_test_check(sys_ipc_poke() == 0, "poke of nobody did not return 0");
}

static void ipc4_notification_limit()
{
	size_t queued = 0;
	for (size_t i = 0; i < IPC_MAX_QUEUED_NOTIFS + 3; i++) {
		call_t *call = ipc_call_alloc(0);
		call->flags |= IPC_CALL_NOTIF;
		call->priv = i + 1;
		if (ipc_answerbox_notify(&TASK->answerbox, call))
			queued++;
		else
			ipc_call_free(call);
	}
	ipc_test_check(queued == IPC_MAX_QUEUED_NOTIFS, "the box took more than 64 notifications");
	ipc_data_t data;
	size_t taken = 0;
	for (sysarg_t id; (id = ipc4_poll(&data)) != 0; taken++)
		ipc_test_check(data.phone == taken + 1, "notifications out of order");
	ipc_test_check(taken == IPC_MAX_QUEUED_NOTIFS, "notifications lost");
}

static void ipc4_box_owner(void *)
{
	int ph = ipc_test_connect(ipc4.server_task);
	if (ipc_test_check(ph >= 0, "cannot connect to the server")) {
		ipc4_order(ph);
		ipc4_copy_failures(ph);
		ipc4_waits();
		ipc4_notification_limit();
		ipc_data_t answer;
		ipc_test_check(ipc_test_sync(ph, IPC_TEST_QUIT, 0, 0, 0, &answer) == EOK,
		    "the server did not quit");
	}
	semaphore_up(&ipc4.go);
	ipc_cleanup();
}

const char *test_ipc4()
{
	ipc_test_reset();
	ipc_test_server_init(&ipc4.server);
	semaphore_initialize(&ipc4.go, 0);
	semaphore_initialize(&ipc4.sent, 0);
	ipc4.server_task = ipc_test_task("ipc4-server");
	ipc4.box_task = ipc_test_task("ipc4-box");
	task_t *caller_task = ipc_test_task("ipc4-caller");
	thread_t *server =
	    ipc_test_thread(ipc4.server_task, ipc_test_server, &ipc4.server, "ipc4-s");
	semaphore_down(&ipc4.server.started);
	thread_t *owner = ipc_test_thread(ipc4.box_task, ipc4_box_owner, nullptr, "ipc4-box");
	thread_t *caller = ipc_test_thread(caller_task, ipc4_caller, nullptr, "ipc4-caller");
	ipc_test_join(owner);
	ipc_test_join(caller);
	ipc_test_check(ipc4.send_rc == EPARTY,
	    "the sender whose data went nowhere did not get EPARTY");
	ipc_test_join(server);
	task_release(caller_task);
	task_release(ipc4.box_task);
	task_release(ipc4.server_task);
	return ipc_test_failure;
}
