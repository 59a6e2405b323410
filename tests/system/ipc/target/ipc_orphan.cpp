// A client whose server dies with its calls outstanding: asynchronous calls the hub holds, one
// with a callback, and a synchronous one in a thread of its own. Once the hub is killed every
// call is answered EHANGUP, and phone 0, slammed, answers every later call ENOENT.
#include "ipc_protocol.h"
#include "utest.h"

#include <user/ipclib.h>
#include <user/thread.h>

using namespace utest;

namespace {

volatile long sync_rc = 1;
volatile long callback_rc = 1;

void hold_sync(void *)
{
	sync_rc = ipc::call_sync(IPC_PHONE_NS, hub::HOLD);
}

void on_answer(void *, long retval, const ipc_data_t *)
{
	callback_rc = retval;
}

}  // namespace

int main()
{
	program = "ipc-orphan";
	ipc_callid_t ids[IPC_MAX_ASYNC_CALLS - 2];
	for (auto &id : ids)
		id = ipc::call_async(IPC_PHONE_NS, hub::HOLD);
	EXPECT(
	    !ipc::callid_failed(ipc::call_async(IPC_PHONE_NS, hub::HOLD, 0, 0, 0, 0, on_answer)));
	EXPECT_EQ(thread_create(hold_sync, nullptr, "holder", nullptr), EOK);
	// The hub has all of them before it is killed.
	ipc_data_t answer;
	for (;;) {
		int ph = ipc::connect_me_to(IPC_PHONE_NS);
		EXPECT(ph > 0);
		long rc = ipc::call_sync(ph, hub::COUNT, 0, 0, 0, &answer);
		(void) ipc::hangup(ph);
		if (rc != EOK || answer.args[1] >= IPC_MAX_ASYNC_CALLS + 2)
			break;
		thread_usleep(1000);
	}
	printf("ipc-orphan: holding\n");
	for (auto id : ids)
		EXPECT_EQ(ipc::wait_answer(id), EHANGUP);
	while (callback_rc == 1)
		(void) ipc::collect_answers(1000);
	EXPECT_EQ(callback_rc, EHANGUP);
	while (sync_rc == 1)
		thread_usleep(1000);
	EXPECT_EQ(sync_rc, EHANGUP);
	EXPECT_EQ(ipc::call_sync(IPC_PHONE_NS, hub::ECHO), ENOENT);
	EXPECT_EQ(ipc::wait_answer(ipc::call_async(IPC_PHONE_NS, hub::ECHO)), ENOENT);
	EXPECT_EQ(ipc::connect_me_to(IPC_PHONE_NS), ENOENT);
	EXPECT_EQ(ipc::hangup(IPC_PHONE_NS), EOK);
	EXPECT_EQ(ipc::outstanding(), 0);
	return summary();
}
