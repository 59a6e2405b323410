// A debugger that leaves in mid-session, one target thread stopped and a go pending for the
// other: its hang-up ends the session and the target runs on.
#include "../../uspace/target/utest.h"
#include "debug.h"

#include <user/task.h>

using namespace utest;
using namespace dbg;

int main()
{
	program = "dbg-quits";
	uint64_t target = task_get_id() + 1;
	EXPECT(take_hello() != 0);
	phone = ipc_connect_kbox(target);
	EXPECT_EQ(req(UDEBUG_M_BEGIN), EOK);
	uint64_t threads[2] = {};
	EXPECT_EQ(req(UDEBUG_M_THREAD_READ, reinterpret_cast<uint64_t>(threads), sizeof(threads)),
	    EOK);
	EXPECT(go_async(threads[0]) != IPC_CALLRET_FATAL);
	return summary();
}
