// The watcher of faults: the first faulting task is debugged while parked and then resumed to
// its death; the second is killed while parked.
#include "../../uspace/target/utest.h"
#include "debug.h"

#include <user/task.h>
#include <user/thread.h>

using namespace utest;
using namespace dbg;

// The next fault notification: the faulting task and its thread.
static bool next_fault(uint64_t *task, uint64_t *thread, uint64_t *count)
{
	ipc_data_t data;
	uint64_t callid = ipc_wait_for_call(&data, 5'000'000);
	if (!ipc_is_notification(callid) || data.args[0] != 3000)
		return false;
	*task = data.args[1] | (data.args[2] << 32);
	*thread = data.args[3];
	*count = data.phone;
	return true;
}

int main()
{
	program = "watcher";
	EXPECT_EQ(event_subscribe(EVENT_FAULT, 3000), EOK);
	uint64_t task = 0, thread = 0, count = 0;

	EXPECT(next_fault(&task, &thread, &count));
	EXPECT_EQ(task, task_get_id() + 1);
	EXPECT_EQ(count, 1);
	phone = ipc_connect_kbox(task);
	EXPECT(phone >= 0);
	EXPECT_EQ(req(UDEBUG_M_BEGIN), EOK);
	uint64_t threads[2] = {};
	ipc_data_t a;
	EXPECT_EQ(
	    req(UDEBUG_M_THREAD_READ, reinterpret_cast<uint64_t>(threads), sizeof(threads), 0, &a),
	    EOK);
	EXPECT_EQ(a.args[3], 8);
	EXPECT_EQ(threads[0], thread);
	uint64_t regs[3] = {};
	EXPECT_EQ(req(UDEBUG_M_REGS_READ, thread, reinterpret_cast<uint64_t>(regs)), EOK);
	EXPECT(regs[1] >= 0x10000 && regs[1] < 0x1000000);
	thread_usleep(100'000);
	printf("watcher: ending the session\n");
	EXPECT_EQ(req(UDEBUG_M_END), EOK);
	EXPECT_EQ(ipc_hangup(phone), EOK);
	EXPECT_EQ(connect_until_gone(task), ENOENT);

	EXPECT(next_fault(&task, &thread, &count));
	EXPECT_EQ(task, task_get_id() + 2);
	EXPECT_EQ(count, 2);
	thread_usleep(100'000);
	printf("watcher: killing the parked task\n");
	EXPECT_EQ(task_kill(task), EOK);
	EXPECT_EQ(connect_until_gone(task), ENOENT);
	return summary();
}
