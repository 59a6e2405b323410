// Thread events: a thread the target creates in the session is reported by the creator's go,
// takes part in the session from its start, and reports its end.
#include "../../uspace/target/utest.h"
#include "debug.h"

#include <user/task.h>

using namespace utest;
using namespace dbg;

int main()
{
	program = "dbg-threads";
	uint64_t target = task_get_id() + 1;
	// The hello is held until the session runs: the target waits for it, stoppable.
	ipc_data_t hello;
	uint64_t hello_id = 0;
	for (int i = 0; i < 10 && hello_id == 0; i++) {
		uint64_t id = ipc_wait_for_call(&hello, 3'000'000);
		if (id && !(id & IPC_CALLID_KIND_MASK) && hello.args[0] == DTARGET_HELLO)
			hello_id = id;
	}
	EXPECT(hello_id != 0);
	phone = ipc_connect_kbox(target);
	EXPECT_EQ(req(UDEBUG_M_BEGIN), EOK);
	uint64_t threads[4] = {};
	ipc_data_t a;
	EXPECT_EQ(
	    req(UDEBUG_M_THREAD_READ, reinterpret_cast<uint64_t>(threads), sizeof(threads), 0, &a),
	    EOK);
	EXPECT_EQ(a.args[3], 8);
	uint64_t main_thread = threads[0];

	uint64_t go = go_async(main_thread);
	EXPECT_EQ(ipc_answer(hello_id, EOK), EOK);
	EXPECT(wait_answer(go, &a));
	EXPECT_EQ(a.args[1], UDEBUG_EVENT_THREAD_B);
	uint64_t child = a.args[2];
	EXPECT(child != 0 && child != main_thread);
	EXPECT_EQ(
	    req(UDEBUG_M_THREAD_READ, reinterpret_cast<uint64_t>(threads), sizeof(threads), 0, &a),
	    EOK);
	EXPECT_EQ(a.args[3], 16);
	EXPECT(threads[0] == child || threads[1] == child);
	// The new thread is stopped before its first instruction: a stop is refused, a go runs it.
	EXPECT_EQ(req(UDEBUG_M_STOP, child), EINVAL);
	uint64_t child_go = go_async(child);
	EXPECT(wait_answer(child_go, &a));
	EXPECT_EQ(a.args[1], UDEBUG_EVENT_THREAD_E);
	// Ended threads are no longer named.
	EXPECT_EQ(req(UDEBUG_M_GO, child), ENOENT);

	go = go_async(main_thread);
	EXPECT_EQ(req(UDEBUG_M_END), EOK);
	EXPECT(wait_answer(go, &a));
	EXPECT_EQ(a.args[1], UDEBUG_EVENT_FINISHED);
	EXPECT_EQ(ipc_hangup(phone), EOK);
	return summary();
}
