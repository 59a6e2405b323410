// The kernel-interpreted methods between two tasks: connect-me-to, connect-to-me (also with
// every phone of the receiver taken), clone, connect-me, data writes and reads up to their
// limits, answers that shrink or overrun a transfer, bad buffers, a share offer of no area and
// a debugging request to an ordinary box.
#include "ipc_fixture.h"
#include <lib/memfnc.h>
#include <the.h>

// Methods of the server below, beside the kernel's.
constexpr sysarg_t M5_FILL = 1200;    // take every free phone
constexpr sysarg_t M5_UNFILL = 1201;  // give them back

// How the server answers a method the kernel interprets: argument 3 of data transfers, and
// the argument named in each case below for the connection methods.
constexpr sysarg_t M5_ACCEPT = 0;
constexpr sysarg_t M5_REFUSE = 1;
constexpr sysarg_t M5_SHRINK = 2;   // transfer half of the size offered
constexpr sysarg_t M5_OVERRUN = 3;  // answer one byte more than offered

struct ipc5_ctx_t {
	task_t *server_task;
	task_t *other_task;  // a second server whose connection the client clones
	ipc_test_server_t other;
	semaphore_t started;
	size_t connect_to_me_seen;
	uint8_t server_buf[DATA_XFER_LIMIT + 1];
	uint8_t client_buf[DATA_XFER_LIMIT + 1];
};

static ipc5_ctx_t ipc5;

static sysarg_t rv(int rc)
{
	return static_cast<sysarg_t>(rc);
}

static void ipc5_fill(uint8_t *buf, size_t size, uint8_t seed)
{
	for (size_t i = 0; i < size; i++)
		buf[i] = static_cast<uint8_t>(seed + i * 7);
}

static bool ipc5_holds(const uint8_t *buf, size_t size, uint8_t seed)
{
	for (size_t i = 0; i < size; i++) {
		if (buf[i] != static_cast<uint8_t>(seed + i * 7))
			return false;
	}
	return true;
}

// The server's answer to a data transfer: destination or source here, and a size.
static void ipc5_transfer(sysarg_t id, const ipc_data_t &data, bool write)
{
	sysarg_t size = data.args[2];
	sysarg_t mode = data.args[3];
	if (mode == M5_REFUSE) {
		(void) sys_ipc_answer_fast(id, rv(ELIMIT), 0, 0, 0, 0);
		return;
	}
	if (mode == M5_SHRINK)
		size /= 2;
	if (mode == M5_OVERRUN)
		size++;
	if (!write)
		ipc5_fill(ipc5.server_buf, size, 3);
	(void) sys_ipc_answer_fast(id, EOK, reinterpret_cast<sysarg_t>(ipc5.server_buf), size, 0,
	    0);
	if (write && mode != M5_OVERRUN)
		ipc_test_check(ipc5_holds(ipc5.server_buf, size, 1), "written data did not arrive");
}

static void ipc5_server(void *)
{
	int taken[IPC_MAX_PHONES];
	size_t ntaken = 0;
	semaphore_up(&ipc5.started);
	for (bool quit = false; !quit;) {
		ipc_data_t data;
		sysarg_t id = ipc_test_receive(&data);
		if (!ipc_test_check(id != 0, "the server waited in vain"))
			break;
		if (id & IPC_CALLID_KIND_MASK)
			continue;
		switch (data.args[0]) {
		case IPC_M_CONNECT_ME_TO:  // argument 1 says how to answer
			(void) sys_ipc_answer_fast(id, data.args[1] == M5_ACCEPT ? EOK : rv(ELIMIT),
			    0, 0, 0, 0);
			break;
		case IPC_M_CONNECT_TO_ME: {  // argument 1 says how to answer
			ipc5.connect_to_me_seen++;
			int ph = static_cast<int>(data.args[5]);
			phone_t *phone = ipc_test_phone(ph % IPC_MAX_PHONES);
			ipc_test_check(data.args[5] < IPC_MAX_PHONES &&
			        phone->state == IPC_PHONE_CONNECTING,
			    "connect-to-me: no phone reserved");
			bool accept = data.args[1] == M5_ACCEPT;
			(void) sys_ipc_answer_fast(id, accept ? EOK : rv(ELIMIT), 0, 0, 0, 0);
			task_t *sender = reinterpret_cast<task_t *>(data.task);
			ipc_test_check(accept ? (phone->state == IPC_PHONE_CONNECTED &&
			                            phone->callee == &sender->answerbox)
			                      : phone->state == IPC_PHONE_FREE,
			    "connect-to-me: the reserved phone was not connected or freed");
			if (accept) {
				ipc_data_t answer;
				ipc_test_check(ipc_test_sync(ph, IPC_TEST_ECHO, 4, 0, 0, &answer) ==
				            EOK &&
				        answer.args[1] == 5,
				    "connect-to-me: no call through the phone back");
				(void) sys_ipc_hangup(data.args[5]);
			}
			break;
		}
		case IPC_M_CONNECTION_CLONE: {  // argument 2 says how to answer
			int ph = static_cast<int>(data.args[1] % IPC_MAX_PHONES);
			phone_t *phone = ipc_test_phone(ph);
			ipc_test_check(data.args[1] < IPC_MAX_PHONES &&
			        phone->state == IPC_PHONE_CONNECTED &&
			        phone->callee == &ipc5.other_task->answerbox,
			    "clone: the new phone does not reach the cloned phone's box");
			bool accept = data.args[2] == M5_ACCEPT;
			(void) sys_ipc_answer_fast(id, accept ? EOK : rv(ELIMIT), 0, 0, 0, 0);
			if (accept) {
				ipc_data_t answer;
				ipc_test_check(ipc_test_sync(ph, IPC_TEST_ECHO, 8, 0, 0, &answer) ==
				            EOK &&
				        answer.args[1] == 9,
				    "clone: no call through the cloned connection");
				(void) sys_ipc_hangup(static_cast<sysarg_t>(ph));
			} else {
				ipc_test_check(phone->state == IPC_PHONE_SLAMMED,
				    "clone: a refused clone's phone was not slammed");
				(void) sys_ipc_hangup(static_cast<sysarg_t>(ph));
			}
			break;
		}
		case IPC_M_CONNECT_ME:  // argument 1 says how to answer
			(void) sys_ipc_answer_fast(id, data.args[1] == M5_ACCEPT ? EOK : rv(ELIMIT),
			    0, 0, 0, 0);
			break;
		case IPC_M_DATA_WRITE:
			ipc5_transfer(id, data, true);
			break;
		case IPC_M_DATA_READ:
			ipc5_transfer(id, data, false);
			break;
		case M5_FILL:
			while (ntaken < IPC_MAX_PHONES && (taken[ntaken] = phone_alloc(TASK)) >= 0)
				ntaken++;
			(void) sys_ipc_answer_fast(id, EOK, 0, 0, 0, 0);
			break;
		case M5_UNFILL:
			while (ntaken > 0)
				phone_dealloc(taken[--ntaken]);
			(void) sys_ipc_answer_fast(id, EOK, 0, 0, 0, 0);
			break;
		case IPC_TEST_ECHO:
			(void) sys_ipc_answer_fast(id, EOK, data.args[1] + 1, 0, 0, 0);
			break;
		case IPC_TEST_QUIT:
			(void) sys_ipc_answer_fast(id, EOK, 0, 0, 0, 0);
			quit = true;
			break;
		default:
			(void) sys_ipc_answer_fast(id, rv(ENOTSUP), 0, 0, 0, 0);
			break;
		}
	}
	ipc_cleanup();
}

// The server's call back through the phone it got, and the answer to the connect-to-me,
// in whichever order they come; true when the answer was right.
static bool ipc5_connected_back(sysarg_t callid)
{
	bool answered = false;
	for (int n = 0; n < 2; n++) {
		ipc_data_t data;
		sysarg_t id = ipc_test_receive(&data);
		if (id & IPC_CALLID_ANSWERED) {
			answered = id == (callid | IPC_CALLID_ANSWERED) &&
			    ipc_get_retval(&data) == EOK &&
			    data.args[4] == reinterpret_cast<sysarg_t>(ipc5.server_task);
		} else {
			ipc_test_check(id != 0 && data.args[0] == IPC_TEST_ECHO,
			    "no call through the phone back");
			(void) sys_ipc_answer_fast(id, EOK, data.args[1] + 1, 0, 0, 0);
		}
	}
	return answered;
}

static void ipc5_connections(int ph)
{
	ipc_data_t answer;

	ipc_test_check(ipc_test_sync(ph, IPC_M_CONNECT_ME_TO, M5_ACCEPT, 0, 0, &answer) == EOK,
	    "connect-me-to refused");
	int newph = static_cast<int>(answer.args[5]);
	ipc_test_check(answer.args[5] < IPC_MAX_PHONES &&
	        ipc_test_phone(newph % IPC_MAX_PHONES)->state == IPC_PHONE_CONNECTED,
	    "connect-me-to gave no connected phone");
	ipc_test_check(ipc_test_sync(newph, IPC_TEST_ECHO, 1, 0, 0, &answer) == EOK &&
	        answer.args[1] == 2,
	    "connect-me-to: no call through the new phone");
	(void) sys_ipc_hangup(static_cast<sysarg_t>(newph));
	ipc_test_check(ipc_test_sync(ph, IPC_M_CONNECT_ME_TO, M5_REFUSE, 0, 0, &answer) == ELIMIT,
	    "connect-me-to: the refusal did not arrive");
	ipc_test_check(ipc_test_phones_in(IPC_PHONE_CONNECTING) == 0,
	    "connect-me-to: a refused phone stayed reserved");

	// The server calls back through the phone it gets while its answer is on the way here.
	sysarg_t id = sys_ipc_call_async_fast(static_cast<sysarg_t>(ph), IPC_M_CONNECT_TO_ME,
	    M5_ACCEPT, 0, 0, 0);
	ipc_test_check(ipc5_connected_back(id), "connect-to-me: wrong answer");
	ipc_test_check(ipc_test_sync(ph, IPC_M_CONNECT_TO_ME, M5_REFUSE, 0, 0, &answer) == ELIMIT,
	    "connect-to-me: the refusal did not arrive");
	size_t seen = ipc5.connect_to_me_seen;
	ipc_test_check(ipc_test_sync(ph, M5_FILL, 0, 0, 0, &answer) == EOK, "fill failed");
	ipc_test_check(ipc_test_sync(ph, IPC_M_CONNECT_TO_ME, M5_ACCEPT, 0, 0, &answer) == ELIMIT &&
	        ipc5.connect_to_me_seen == seen,
	    "connect-to-me with every phone taken was not answered ELIMIT by the kernel");
	ipc_test_check(ipc_test_sync(ph, M5_UNFILL, 0, 0, 0, &answer) == EOK, "unfill failed");

	// Clone a connection to the other server: the server gets a phone to its box.
	int other = ipc_test_connect(ipc5.other_task);
	ipc_test_check(other >= 0, "cannot connect to the other server");
	ipc_test_check(ipc_test_sync(ph, IPC_M_CONNECTION_CLONE, static_cast<sysarg_t>(other),
	                   M5_ACCEPT, 0, &answer) == EOK,
	    "clone refused");
	ipc_test_check(ipc_test_sync(ph, IPC_M_CONNECTION_CLONE, static_cast<sysarg_t>(other),
	                   M5_REFUSE, 0, &answer) == ELIMIT,
	    "clone: the refusal did not arrive");
	ipc_test_check(ipc_test_sync(ph, IPC_M_CONNECTION_CLONE, IPC_MAX_PHONES, 0, 0, &answer) ==
	        ENOENT,
	    "clone of phone 32 not refused with ENOENT");
	int unused = phone_alloc(TASK);
	phone_dealloc(unused);
	ipc_test_check(ipc_test_sync(ph, IPC_M_CONNECTION_CLONE, static_cast<sysarg_t>(unused), 0,
	                   0, &answer) == EINVAL,
	    "clone of a free phone not refused with EINVAL");

	// A clone that never reaches its receiver, because the sending phone was hung up after
	// pre-processing: the receiver's new phone is taken back, the answer is EHANGUP.
	int gone = ipc_test_connect(ipc5.server_task);
	size_t linked = ipc5.other_task->answerbox.connected_phones.count();
	call_t *call = ipc_call_alloc(0);
	ipc_set_arg(&call->data, 0, IPC_M_CONNECTION_CLONE);
	ipc_set_arg(&call->data, 1, static_cast<sysarg_t>(other));
	task_t *held;
	sysarg_t clone_id = reinterpret_cast<sysarg_t>(call);
	ipc_test_check(request_preprocess(call, ipc_test_phone(gone), &held) == 0 &&
	        ipc5.other_task->answerbox.connected_phones.count() == linked + 1,
	    "clone pre-processing connected no phone");
	(void) sys_ipc_hangup(static_cast<sysarg_t>(gone));
	ipc_test_check(ipc_call(ipc_test_phone(gone), call) == ENOENT,
	    "a clone went through a hung-up phone");
	if (held)
		task_release(held);
	ipc_test_check(ipc5.other_task->answerbox.connected_phones.count() == linked,
	    "an undelivered clone left the receiver a connected phone");
	ipc_test_check(ipc_test_receive(&answer) == (clone_id | IPC_CALLID_ANSWERED) &&
	        ipc_get_retval(&answer) == EHANGUP,
	    "an undelivered clone was not answered EHANGUP");

	ipc_test_check(ipc_test_sync(other, IPC_TEST_QUIT, 0, 0, 0, &answer) == EOK,
	    "the other server did not quit");

	// Connect-me: the sending phone is the offer; refused, it is slammed.
	int offer = ipc_test_connect(ipc5.server_task);
	ipc_test_check(ipc_test_sync(offer, IPC_M_CONNECT_ME, M5_ACCEPT, 0, 0, &answer) == EOK &&
	        ipc_test_phone(offer)->state == IPC_PHONE_CONNECTED,
	    "connect-me accepted: the phone did not stay connected");
	ipc_test_check(ipc_test_sync(offer, IPC_M_CONNECT_ME, M5_REFUSE, 0, 0, &answer) == ELIMIT &&
	        ipc_test_phone(offer)->state == IPC_PHONE_SLAMMED,
	    "connect-me refused: the phone was not slammed");
	(void) sys_ipc_hangup(static_cast<sysarg_t>(offer));
	(void) sys_ipc_hangup(static_cast<sysarg_t>(other));
}

static int ipc5_write(int ph, uintptr_t src, sysarg_t size, sysarg_t mode)
{
	ipc_data_t answer;
	return ipc_test_sync(ph, IPC_M_DATA_WRITE, src, size, mode, &answer);
}

static int ipc5_read(int ph, sysarg_t size, sysarg_t mode, ipc_data_t *answer)
{
	memset(ipc5.client_buf, 0, sizeof(ipc5.client_buf));
	return ipc_test_sync(ph, IPC_M_DATA_READ, reinterpret_cast<sysarg_t>(ipc5.client_buf), size,
	    mode, answer);
}

static void ipc5_transfers(int ph)
{
	uintptr_t buf = reinterpret_cast<uintptr_t>(ipc5.client_buf);
	ipc5_fill(ipc5.client_buf, sizeof(ipc5.client_buf), 1);
	ipc_test_check(ipc5_write(ph, buf, 16, M5_ACCEPT) == EOK, "a data write failed");
	ipc_test_check(ipc5_write(ph, buf, 0, M5_ACCEPT) == EOK, "an empty data write failed");
	ipc_test_check(ipc5_write(ph, buf, DATA_XFER_LIMIT, M5_ACCEPT) == EOK,
	    "a data write of the largest size failed");
	ipc_test_check(ipc5_write(ph, buf, DATA_XFER_LIMIT + 1, M5_ACCEPT) == ELIMIT,
	    "a data write beyond the limit was not refused with ELIMIT");
	ipc_test_check(ipc5_write(ph, buf, 100, M5_SHRINK) == EOK, "a shrunk data write failed");
	ipc_test_check(ipc5_write(ph, buf, 100, M5_OVERRUN) == ELIMIT,
	    "an answer overrunning a data write did not give ELIMIT");
	ipc_test_check(ipc5_write(ph, buf, 100, M5_REFUSE) == ELIMIT,
	    "a refused data write did not report the refusal");
	ipc_test_check(ipc5_write(ph, 0, 100, M5_ACCEPT) == EPERM,
	    "a data write from no memory did not fail with EPERM");

	ipc_data_t answer;
	ipc_test_check(ipc5_read(ph, 100, M5_ACCEPT, &answer) == EOK && answer.args[2] == 100 &&
	        answer.args[1] == buf && ipc5_holds(ipc5.client_buf, 100, 3) &&
	        ipc5.client_buf[100] == 0,
	    "a data read did not deliver the bytes");
	ipc_test_check(ipc5_read(ph, DATA_XFER_LIMIT, M5_ACCEPT, &answer) == EOK &&
	        ipc5_holds(ipc5.client_buf, DATA_XFER_LIMIT, 3),
	    "a data read of the largest size failed");
	ipc_test_check(ipc5_read(ph, 100, M5_SHRINK, &answer) == EOK && answer.args[2] == 50 &&
	        ipc5_holds(ipc5.client_buf, 50, 3) && ipc5.client_buf[50] == 0,
	    "a shrunk data read moved the wrong bytes");
	ipc_test_check(ipc5_read(ph, 100, M5_OVERRUN, &answer) == ELIMIT && ipc5.client_buf[0] == 0,
	    "an answer overrunning a data read did not give ELIMIT");
	ipc_test_check(ipc5_read(ph, 0, M5_ACCEPT, &answer) == ELIMIT,
	    "a data read of 0 bytes was not refused with ELIMIT");
	ipc_test_check(ipc5_read(ph, DATA_XFER_LIMIT + 1, M5_ACCEPT, &answer) == ELIMIT,
	    "a data read beyond the limit was not refused with ELIMIT");
	ipc_test_check(ipc_test_sync(ph, IPC_M_DATA_READ, 0, 16, M5_ACCEPT, &answer) == EPERM,
	    "a data read into no memory did not fail with EPERM");

	ipc_test_check(ipc_test_sync(ph, IPC_M_SHARE_OUT, 0x2000, 0, 0, &answer) == EPERM,
	    "a share offer of no area was not refused with EPERM");
	ipc_test_check(ipc_test_sync(ph, IPC_M_DEBUG_ALL, 0, 0, 0, &answer) == ENOTSUP,
	    "a debugging request to an ordinary box was not answered ENOTSUP");
}

static void ipc5_client(void *)
{
	int ph = ipc_test_connect(ipc5.server_task);
	if (ipc_test_check(ph >= 0, "cannot connect to the server")) {
		ipc5_connections(ph);
		ipc5_transfers(ph);
		ipc_data_t answer;
		ipc_test_check(ipc_test_sync(ph, IPC_TEST_QUIT, 0, 0, 0, &answer) == EOK,
		    "the server did not quit");
	}
	ipc_cleanup();
	ipc_test_check(ipc_test_phones_in(IPC_PHONE_FREE) == IPC_MAX_PHONES,
	    "a phone outlived the tear-down");
}

const char *test_ipc5()
{
	ipc_test_reset();
	ipc_test_server_init(&ipc5.other);
	semaphore_initialize(&ipc5.started, 0);
	ipc5.connect_to_me_seen = 0;
	ipc5.server_task = ipc_test_task("ipc5-server");
	ipc5.other_task = ipc_test_task("ipc5-other");
	task_t *client_task = ipc_test_task("ipc5-client");
	thread_t *server = ipc_test_thread(ipc5.server_task, ipc5_server, nullptr, "ipc5-s");
	thread_t *other = ipc_test_thread(ipc5.other_task, ipc_test_server, &ipc5.other, "ipc5-o");
	semaphore_down(&ipc5.started);
	semaphore_down(&ipc5.other.started);
	thread_t *client = ipc_test_thread(client_task, ipc5_client, nullptr, "ipc5-c");
	ipc_test_join(client);
	ipc_test_join(server);
	ipc_test_join(other);
	task_release(client_task);
	task_release(ipc5.other_task);
	task_release(ipc5.server_task);
	return ipc_test_failure;
}
