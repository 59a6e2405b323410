// IPC and task death. A server that tears its IPC down with requests received, queued and
// waited for answers all of them EHANGUP (a data transfer's buffer with them) and slams the
// phones to it. A client that dies with asynchronous calls waiting, and a synchronous call
// that was interrupted, finishes its tear-down once the server answers them, leaving no phone
// behind. Tasks that never tore their IPC down leave no link behind when destroyed, and phone 0
// of new tasks reaches the first init task's box only while that task lives.
#include "ipc_fixture.h"
#include <synch/waitq.h>
#include <the.h>

struct ipc3_ctx_t {
	task_t *server_task;
	ipc_test_server_t server;
	semaphore_t got_one;  // the dying server has taken one request
	semaphore_t may_die;  // everything it will answer EHANGUP is queued
	int phone;            // the client's phone to the server
	int sync_rc;          // what the client's second thread got
	uint8_t payload[1024];
};

static ipc3_ctx_t ipc3;

// Takes one request, then tears down with everything else still in the box.
static void ipc3_dying_server(void *)
{
	ipc_data_t data;
	sysarg_t id = ipc_test_receive(&data);
	ipc_test_check(id != 0 && data.args[0] == IPC_TEST_HOLD, "the dying server got no request");
	semaphore_up(&ipc3.got_one);
	semaphore_down(&ipc3.may_die);
	// The listings show the client's phone with its four calls and the calls held here.
	if (!test_quiet) {
		ipc_print_task(reinterpret_cast<task_t *>(data.task)->taskid);
		ipc_print_task(TASK->taskid);
	}
	ipc_cleanup();
}

static void ipc3_sync_caller(void *)
{
	ipc_data_t answer;
	ipc3.sync_rc = ipc_test_sync(ipc3.phone, IPC_TEST_ECHO, 0, 0, 0, &answer);
}

static void ipc3_client_of_dying(void *)
{
	int ph = ipc_test_connect(ipc3.server_task);
	ipc3.phone = ph;
	if (!ipc_test_check(ph >= 0, "cannot connect to the server")) {
		semaphore_up(&ipc3.may_die);
		ipc_cleanup();
		return;
	}
	sysarg_t sph = static_cast<sysarg_t>(ph);
	sysarg_t dispatched = sys_ipc_call_async_fast(sph, IPC_TEST_HOLD, 0, 0, 0, 0);
	semaphore_down(&ipc3.got_one);
	sysarg_t queued = sys_ipc_call_async_fast(sph, IPC_TEST_HOLD, 1, 0, 0, 0);
	sysarg_t write = sys_ipc_call_async_fast(sph, IPC_M_DATA_WRITE,
	    reinterpret_cast<sysarg_t>(ipc3.payload), sizeof(ipc3.payload), 0, 0);
	thread_t *caller = ipc_test_thread(TASK, ipc3_sync_caller, nullptr, "ipc3-sync");
	ipc_test_until_sleeping(caller);
	semaphore_up(&ipc3.may_die);

	sysarg_t ids[3] = {dispatched, queued, write};
	bool seen[3] = {};
	for (size_t n = 0; n < 3; n++) {
		ipc_data_t answer;
		sysarg_t id = ipc_test_receive(&answer);
		ipc_test_check(ipc_get_retval(&answer) == EHANGUP,
		    "a request was not answered EHANGUP");
		for (size_t i = 0; i < 3; i++) {
			if (id == (ids[i] | IPC_CALLID_ANSWERED))
				seen[i] = true;
		}
	}
	ipc_test_check(seen[0] && seen[1] && seen[2], "not every request was answered");
	ipc_test_join(caller);
	ipc_test_check(ipc3.sync_rc == EHANGUP, "the waiting synchronous call did not get EHANGUP");

	// The dead server slammed the phone: calls get ENOENT, a hang-up sends nothing.
	ipc_data_t answer;
	ipc_test_check(ipc_test_phone(ph)->state == IPC_PHONE_SLAMMED, "the phone was not slammed");
	ipc_test_check(ipc_test_sync(ph, IPC_TEST_ECHO, 0, 0, 0, &answer) == ENOENT,
	    "a call through a slammed phone was not answered ENOENT");
	ipc_test_check(sys_ipc_hangup(sph) == EOK, "hang-up of a slammed phone failed");
	ipc_test_check(atomic_get(&ipc_test_phone(ph)->active_calls) == 0,
	    "hang-up of a slammed phone sent a message");
	ipc_cleanup();
}

// Dies with two calls held by the server and an interrupted synchronous call.
static void ipc3_dying_client(void *)
{
	int ph = ipc_test_connect(ipc3.server_task);
	ipc3.phone = ph;
	if (ipc_test_check(ph >= 0, "cannot connect to the server")) {
		sysarg_t sph = static_cast<sysarg_t>(ph);
		(void) sys_ipc_call_async_fast(sph, IPC_TEST_HOLD, 0, 0, 0, 0);
		(void) sys_ipc_call_async_fast(sph, IPC_TEST_HOLD, 1, 0, 0, 0);
		ipc_data_t answer;
		ipc_test_check(ipc_test_sync(ph, IPC_TEST_HOLD, 2, 0, 0, &answer) == EINTR,
		    "an interrupted synchronous call did not return EINTR");
	}
	ipc_cleanup();
	ipc_test_check(ipc_test_phones_in(IPC_PHONE_FREE) == IPC_MAX_PHONES,
	    "the dead client kept a phone");
	answerbox_t *box = &TASK->answerbox;
	ipc_test_check(box->calls.empty() && box->answers.empty() &&
	        box->dispatched_calls.empty() && list_empty(&TASK->sync_box_head),
	    "the dead client's box kept calls");
}

static void ipc3_releaser(void *)
{
	int ph = ipc_test_connect(ipc3.server_task);
	ipc_data_t answer;
	if (ipc_test_check(ph >= 0, "the releaser cannot connect")) {
		ipc_test_check(ipc_test_sync(ph, IPC_TEST_RELEASE, 0, 0, 0, &answer) == EOK,
		    "release failed");
		ipc_test_check(ipc_test_sync(ph, IPC_TEST_QUIT, 0, 0, 0, &answer) == EOK,
		    "the server did not quit");
	}
	ipc_cleanup();
}

static void ipc3_server_dies()
{
	semaphore_initialize(&ipc3.got_one, 0);
	semaphore_initialize(&ipc3.may_die, 0);
	ipc3.server_task = ipc_test_task("ipc3-dying");
	task_t *client_task = ipc_test_task("ipc3-client");
	thread_t *server = ipc_test_thread(ipc3.server_task, ipc3_dying_server, nullptr, "ipc3-s");
	thread_t *client = ipc_test_thread(client_task, ipc3_client_of_dying, nullptr, "ipc3-c");
	ipc_test_join(client);
	ipc_test_join(server);
	task_release(client_task);
	task_release(ipc3.server_task);
}

static void ipc3_client_dies()
{
	ipc_test_server_init(&ipc3.server);
	ipc3.server_task = ipc_test_task("ipc3-server");
	task_t *client_task = ipc_test_task("ipc3-dying");
	task_t *releaser_task = ipc_test_task("ipc3-releaser");
	thread_t *server =
	    ipc_test_thread(ipc3.server_task, ipc_test_server, &ipc3.server, "ipc3-s");
	semaphore_down(&ipc3.server.started);
	thread_t *client = ipc_test_thread(client_task, ipc3_dying_client, nullptr, "ipc3-c");

	// The client sleeps in its synchronous call once the server holds all three.
	ipc_test_until_sleeping(client);
	waitq_interrupt_sleep(client);
	// Now it waits in its tear-down for the three answers.
	thread_usleep(20000);
	ipc_test_until_sleeping(client);
	thread_t *releaser = ipc_test_thread(releaser_task, ipc3_releaser, nullptr, "ipc3-r");
	ipc_test_join(client);
	ipc_test_join(releaser);
	ipc_test_join(server);
	// The held calls and the releaser's two.
	ipc_test_check(ipc3.server.served == 5,
	    "the server did not answer the dead client's calls");
	task_release(releaser_task);
	task_release(client_task);
	task_release(ipc3.server_task);
}

// Tasks without user threads never tear their IPC down: destroying one unlinks its phone from
// the other's box and slams the other's phone to it, without a message.
static void ipc3_destroyed_without_teardown()
{
	task_t *a = ipc_test_task("ipc3-a");
	task_t *b = ipc_test_task("ipc3-b");
	int a_ph = phone_alloc(a);
	int b_ph = phone_alloc(b);
	if (!ipc_test_check(a_ph >= 0 && b_ph >= 0, "no phone for a task without threads"))
		return;
	bool connected = ipc_phone_connect(&a->phones[a_ph], &b->answerbox) &&
	    ipc_phone_connect(&b->phones[b_ph], &a->answerbox);
	ipc_test_check(connected, "cannot connect tasks without threads");
	task_release(a);
	ipc_test_check(b->answerbox.connected_phones.empty(),
	    "a destroyed task's phone stayed in another task's box");
	ipc_test_check(b->phones[b_ph].state == IPC_PHONE_SLAMMED &&
	        atomic_get(&b->phones[b_ph].active_calls) == 0 && b->answerbox.calls.empty(),
	    "a phone to a destroyed task was not slammed quietly");
	task_release(b);
}

// New tasks get phone 0 to the first init task's box until that task tears its IPC down.
static void ipc3_phone_zero()
{
	answerbox_t *saved = ipc_phone_0;
	task_t *first = ipc_test_task("ipc3-first");
	ipc_phone_0 = &first->answerbox;
	task_t *later = ipc_test_task("ipc3-later");
	ipc_test_check(later->phones[0].state == IPC_PHONE_CONNECTED &&
	        later->phones[0].callee == &first->answerbox,
	    "a new task's phone 0 does not reach the first task");
	thread_t *dies = ipc_test_thread(
	    first, [](void *) { ipc_cleanup(); }, nullptr, "ipc3-first");
	ipc_test_join(dies);
	ipc_test_check(ipc_phone_0 == nullptr, "the dead first task still receives phone 0");
	ipc_test_check(later->phones[0].state == IPC_PHONE_SLAMMED,
	    "phone 0 to the dead first task was not slammed");
	task_t *after = ipc_test_task("ipc3-after");
	ipc_test_check(after->phones[0].state == IPC_PHONE_FREE,
	    "a task made after the first task died got phone 0");
	ipc_phone_0 = saved;
	task_release(after);
	task_release(later);
	task_release(first);
}

const char *test_ipc3()
{
	ipc_test_reset();
	ipc3_server_dies();
	ipc3_client_dies();
	ipc3_destroyed_without_teardown();
	ipc3_phone_zero();
	return ipc_test_failure;
}
