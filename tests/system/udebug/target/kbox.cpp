// A debugger's view of the kernel box of the target, the init task loaded just before it:
// connecting and its refusals, requests nobody serves, hang-ups, and the target's death.
#include "../../uspace/target/utest.h"

#include <user/ipc.h>
#include <user/task.h>
#include <user/thread.h>

using namespace utest;

// A synchronous request's outcome: the sending error, or else the answer's return value.
long request(long phone)
{
	ipc_data_t answer;
	long rc = ipc_call_sync(phone, IPC_FIRST_USER_METHOD, 0, 0, 0, &answer);
	return rc == EOK ? ipc_retval(answer) : rc;
}

int main()
{
	program = "kbox";
	uint64_t target = task_get_id() - 1;
	EXPECT_EQ(ipc_connect_kbox(task_get_id() + 1000), ENOENT);
	EXPECT_EQ(ipc_connect_kbox(1), EPERM);
	thread_usleep(20'000);

	long p1 = ipc_connect_kbox(target);
	long p2 = ipc_connect_kbox(target);
	EXPECT(p1 >= 0);
	EXPECT(p2 >= 0 && p2 != p1);
	ipc_data_t answer;
	EXPECT_EQ(ipc_call_sync(p1, IPC_FIRST_USER_METHOD, 1, 2, 3, &answer), EOK);
	EXPECT_EQ(ipc_retval(answer), ENOTSUP);
	// Operations the protocol does not have are refused too.
	EXPECT_EQ(ipc_call_sync(p2, IPC_M_DEBUG_ALL, 0, 0, 0, &answer), EOK);
	EXPECT_EQ(ipc_retval(answer), ENOTSUP);
	EXPECT_EQ(ipc_call_sync(p2, IPC_M_DEBUG_ALL, 13, 0, 0, &answer), EOK);
	EXPECT_EQ(ipc_retval(answer), ENOTSUP);

	// Both phones share the box's one thread, which ends with the last of them.
	EXPECT_EQ(ipc_hangup(p1), EOK);
	printf("kbox: one phone left\n");
	thread_usleep(2'000'000);
	EXPECT_EQ(ipc_hangup(p2), EOK);
	printf("kbox: no phone left\n");
	thread_usleep(2'000'000);

	// A new connection brings a new thread; the target's death slams the phone.
	long p3 = ipc_connect_kbox(target);
	EXPECT(p3 >= 0);
	EXPECT_EQ(ipc_call_sync(p3, IPC_FIRST_USER_METHOD, 0, 0, 0, &answer), EOK);
	EXPECT_EQ(ipc_retval(answer), ENOTSUP);
	EXPECT_EQ(task_kill(target), EOK);
	// A request caught by the tear-down is answered EHANGUP; after it the phone is slammed.
	long rc = ENOTSUP;
	for (int i = 0; i < 200 && rc == ENOTSUP; i++) {
		thread_usleep(1000);
		rc = request(p3);
	}
	EXPECT(rc == EHANGUP || rc == ENOENT);
	EXPECT_EQ(request(p3), ENOENT);
	EXPECT_EQ(ipc_hangup(p3), EOK);
	rc = EOK;
	for (int i = 0; i < 200 && rc != ENOENT; i++) {
		thread_usleep(1000);
		rc = ipc_connect_kbox(target);
		if (rc >= 0)
			ipc_hangup(rc);
	}
	EXPECT_EQ(rc, ENOENT);
	return summary();
}
