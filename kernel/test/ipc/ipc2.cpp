// IPC forwarding: with and without route-from-me, both forms, the refusals (bad phone, a free
// phone, a method that may not be forwarded, a user call turned into a system method), and an
// EHANGUP from the final receiver, which reaches the sender as EFORWARD and slams only a phone
// connected to the receiver's box.
#include "ipc_fixture.h"
#include <the.h>

// Requests to the forwarder, each forwarded on to the echo server in its own way.
constexpr sysarg_t FWD_ROUTE = 1100;         // route-from-me, as ECHO
constexpr sysarg_t FWD_PLAIN = 1101;         // as ECHO
constexpr sysarg_t FWD_SLOW = 1102;          // slow form, words { ECHO, 5, 6, 7, 8, 9 }
constexpr sysarg_t FWD_BAD_PHONE = 1103;     // through phone 40
constexpr sysarg_t FWD_TO_SYSTEM = 1104;     // as IPC_M_DATA_WRITE
constexpr sysarg_t FWD_FREE_PHONE = 1105;    // through a free phone
constexpr sysarg_t FWD_PLAIN_HANGUP = 1106;  // as HANGUP
constexpr sysarg_t FWD_ROUTE_HANGUP = 1107;  // route-from-me, as HANGUP
constexpr sysarg_t FWD_SLAMMED = 1108;       // route-from-me through the slammed phone

struct ipc2_ctx_t {
	task_t *forwarder_task;
	task_t *server_task;
	ipc_test_server_t server;
	semaphore_t forwarder_ready;
	phone_t *forwarder_phone;  // the forwarder's phone to the server
	size_t forwards;
};

static ipc2_ctx_t ipc2;

static void ipc2_forwarder(void *)
{
	int ph = ipc_test_connect(ipc2.server_task);
	ipc_test_check(ph >= 0, "the forwarder cannot connect to the server");
	ipc2.forwarder_phone = ipc_test_phone(ph);
	semaphore_up(&ipc2.forwarder_ready);

	const sysarg_t slow_words[IPC_CALL_LEN] = {IPC_TEST_ECHO, 5, 6, 7, 8, 9};
	for (bool done = false; !done;) {
		ipc_data_t data;
		sysarg_t id = ipc_test_receive(&data);
		if (!ipc_test_check(id != 0, "the forwarder waited in vain"))
			break;
		if (id & IPC_CALLID_KIND_MASK)
			continue;
		sysarg_t rc = 0, expect = EOK;
		sysarg_t sph = static_cast<sysarg_t>(ph);
		switch (data.args[0]) {
		case FWD_ROUTE:
			rc = sys_ipc_forward_fast(id, sph, IPC_TEST_ECHO, data.args[1],
			    data.args[2], IPC_FF_ROUTE_FROM_ME);
			break;
		case FWD_PLAIN:
			rc = sys_ipc_forward_fast(id, sph, IPC_TEST_ECHO, data.args[1],
			    data.args[2], 0);
			break;
		case FWD_SLOW:
			rc = sys_ipc_forward_slow(id, sph, reinterpret_cast<sysarg_t>(slow_words),
			    0);
			break;
		case FWD_BAD_PHONE:
			rc = sys_ipc_forward_fast(id, 40, IPC_TEST_ECHO, 0, 0, 0);
			expect = static_cast<sysarg_t>(ENOENT);
			break;
		case FWD_TO_SYSTEM:
			rc = sys_ipc_forward_fast(id, sph, IPC_M_DATA_WRITE, 0, 0, 0);
			expect = static_cast<sysarg_t>(EPERM);
			break;
		case FWD_FREE_PHONE:
			rc = sys_ipc_forward_fast(id, sph + 1, IPC_TEST_ECHO, 0, 0, 0);
			expect = static_cast<sysarg_t>(ENOENT);
			break;
		case FWD_PLAIN_HANGUP:
			rc = sys_ipc_forward_fast(id, sph, IPC_TEST_HANGUP, 0, 0, 0);
			break;
		case FWD_ROUTE_HANGUP:
			rc = sys_ipc_forward_fast(id, sph, IPC_TEST_HANGUP, 0, 0,
			    IPC_FF_ROUTE_FROM_ME);
			break;
		case FWD_SLAMMED:
			rc = sys_ipc_forward_fast(id, sph, IPC_TEST_ECHO, 0, 0,
			    IPC_FF_ROUTE_FROM_ME);
			expect = static_cast<sysarg_t>(ENOENT);
			break;
		case IPC_M_PHONE_HUNGUP:
			rc = sys_ipc_forward_fast(id, sph, IPC_TEST_ECHO, 0, 0, 0);
			expect = static_cast<sysarg_t>(EPERM);
			done = true;
			break;
		default:
			rc = sys_ipc_answer_fast(id, static_cast<sysarg_t>(ENOTSUP), 0, 0, 0, 0);
			break;
		}
		ipc_test_check(rc == expect, "forward returned the wrong result");
		ipc_test_check(sys_ipc_answer_fast(id, EOK, 0, 0, 0, 0) ==
		        static_cast<sysarg_t>(ENOENT),
		    "a forwarded call could still be answered by the forwarder");
		ipc2.forwards++;
	}
	ipc_test_check(atomic_get(&ipc2.forwarder_phone->active_calls) == 0,
	    "route-from-me left the forwarder's phone counting");
	ipc_cleanup();
}

static void ipc2_client(void *)
{
	int ph = ipc_test_connect(ipc2.forwarder_task);
	int server_ph = ipc_test_connect(ipc2.server_task);
	if (!ipc_test_check(ph >= 0 && server_ph >= 0, "the client cannot connect")) {
		ipc_cleanup();
		return;
	}
	sysarg_t my_task = reinterpret_cast<sysarg_t>(TASK);
	sysarg_t my_phone = reinterpret_cast<sysarg_t>(ipc_test_phone(ph));
	ipc_data_t answer;

	ipc_test_check(ipc_test_sync(ph, FWD_ROUTE, 7, 8, 0, &answer) == EOK &&
	        answer.args[1] == 8 && answer.args[2] == 16,
	    "route-from-me forward: wrong answer");
	ipc_test_check(ipc2.server.last_task == reinterpret_cast<sysarg_t>(ipc2.forwarder_task) &&
	        ipc2.server.last_phone == reinterpret_cast<sysarg_t>(ipc2.forwarder_phone),
	    "route-from-me: the receiver did not see the forwarder");

	ipc_test_check(ipc_test_sync(ph, FWD_PLAIN, 1, 2, 0, &answer) == EOK &&
	        answer.args[1] == 2 && answer.args[2] == 4,
	    "plain forward: wrong answer");
	ipc_test_check(ipc2.server.last_task == my_task && ipc2.server.last_phone == my_phone,
	    "plain forward: the receiver did not see the first sender");

	ipc_test_check(ipc_test_sync(ph, FWD_SLOW, 0, 0, 0, &answer) == EOK &&
	        answer.args[1] == 6 && answer.args[2] == 12 && answer.args[3] == 7 &&
	        answer.args[4] == 8,
	    "slow forward: the new words did not arrive");

	// An asynchronous route-from-me call comes back with the phone word of the sender.
	sysarg_t id = sys_ipc_call_async_fast(static_cast<sysarg_t>(ph), FWD_ROUTE, 1, 1, 0, 0);
	// Taken through the core to look at the whole record.
	call_t *call = ipc_wait_for_call(&TASK->answerbox, 2000000, SYNCH_FLAGS_NONE);
	if (ipc_test_check(call != nullptr, "no answer to the asynchronous forwarded call")) {
		ipc_test_check(reinterpret_cast<sysarg_t>(call) == id &&
		        call->data.phone == my_phone,
		    "route-from-me answer without the sender's own phone word");
		(void) process_answer(call);
		ipc_call_free(call);
	}

	const sysarg_t refused[] = {FWD_BAD_PHONE, FWD_TO_SYSTEM, FWD_FREE_PHONE};
	for (sysarg_t method : refused) {
		ipc_test_check(ipc_test_sync(ph, method, 0, 0, 0, &answer) == EFORWARD,
		    "a refused forward did not reach the sender as EFORWARD");
	}

	// EHANGUP from the final receiver: EFORWARD here. Without route-from-me the named phone is
	// this one, connected to the forwarder: it stays connected.
	ipc_test_check(ipc_test_sync(ph, FWD_PLAIN_HANGUP, 0, 0, 0, &answer) == EFORWARD,
	    "plain forward answered EHANGUP did not reach the sender as EFORWARD");
	ipc_test_check(ipc_test_phone(ph)->state == IPC_PHONE_CONNECTED,
	    "EHANGUP slammed a phone connected to another box");
	ipc_test_check(ipc_test_sync(ph, FWD_ROUTE_HANGUP, 0, 0, 0, &answer) == EFORWARD,
	    "routed forward answered EHANGUP did not reach the sender as EFORWARD");
	ipc_test_check(ipc2.forwarder_phone->state == IPC_PHONE_SLAMMED,
	    "EHANGUP did not slam the forwarder's phone to the receiver");
	ipc_test_check(ipc_test_sync(ph, FWD_SLAMMED, 0, 0, 0, &answer) == EFORWARD,
	    "a forward through a slammed phone did not give EFORWARD");
	ipc_test_check(atomic_get(&ipc_test_phone(ph)->active_calls) == 0,
	    "forwarded calls left the sender's phone counting");

	// The forwarder may not pass the hang-up message on; it then stops.
	ipc_test_check(sys_ipc_hangup(static_cast<sysarg_t>(ph)) == EOK, "hang-up failed");
	ipc_test_check(ipc_test_sync(server_ph, IPC_TEST_QUIT, 0, 0, 0, &answer) == EOK,
	    "the server did not quit");
	ipc_cleanup();
}

const char *test_ipc2()
{
	ipc_test_reset();
	ipc_test_server_init(&ipc2.server);
	semaphore_initialize(&ipc2.forwarder_ready, 0);
	ipc2.forwards = 0;
	ipc2.server_task = ipc_test_task("ipc2-server");
	ipc2.forwarder_task = ipc_test_task("ipc2-forwarder");
	task_t *client_task = ipc_test_task("ipc2-client");
	thread_t *server =
	    ipc_test_thread(ipc2.server_task, ipc_test_server, &ipc2.server, "ipc2-s");
	thread_t *forwarder =
	    ipc_test_thread(ipc2.forwarder_task, ipc2_forwarder, nullptr, "ipc2-f");
	semaphore_down(&ipc2.server.started);
	semaphore_down(&ipc2.forwarder_ready);
	thread_t *client = ipc_test_thread(client_task, ipc2_client, nullptr, "ipc2-c");
	ipc_test_join(client);
	ipc_test_join(forwarder);
	ipc_test_join(server);
	ipc_test_check(ipc2.forwards == 11, "the forwarder did not see every request");
	task_release(client_task);
	task_release(ipc2.forwarder_task);
	task_release(ipc2.server_task);
	return ipc_test_failure;
}
