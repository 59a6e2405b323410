// A debugger that kills its target in mid-session: the pending go is answered, the phone is
// slammed and the target is gone. The kill finds the target asleep in a system call whose end
// the debugger asked to hear of: a call cut short by a kill has no end to report.
#include "../../uspace/target/utest.h"
#include "debug.h"
#include "dtarget.h"

#include <user/task.h>
#include <user/thread.h>

using namespace utest;
using namespace dbg;

int main()
{
	program = "dbg-kills";
	uint64_t target = task_get_id() + 1;
	EXPECT(take_hello() != 0);
	phone = ipc_connect_kbox(target);
	EXPECT_EQ(req(UDEBUG_M_BEGIN), EOK);
	uint64_t threads[2] = {};
	EXPECT_EQ(req(UDEBUG_M_THREAD_READ, reinterpret_cast<uint64_t>(threads), sizeof(threads)),
	    EOK);
	EXPECT_EQ(req(UDEBUG_M_SET_EVMASK, UDEBUG_EVMASK_SYSCALL_E), EOK);
	uint64_t go = go_async(threads[0]);
	// Long enough for the thread to go back into its sleep, well short of the sleep's end.
	thread_usleep(DTARGET_SLEEP_US / 5);
	EXPECT_EQ(task_kill(target), EOK);
	ipc_data_t a;
	EXPECT(wait_answer(go, &a));
	long rc = ipc_retval(a);
	// Its thread ends, or the session does, or the box is torn down first.
	EXPECT(rc == EHANGUP ||
	    (rc == EOK &&
	        (a.args[1] == UDEBUG_EVENT_THREAD_E || a.args[1] == UDEBUG_EVENT_FINISHED)));
	EXPECT_EQ(connect_until_gone(target), ENOENT);
	EXPECT_EQ(req(UDEBUG_M_BEGIN), ENOENT);
	return summary();
}
