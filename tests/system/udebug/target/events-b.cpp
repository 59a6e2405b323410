// The second subscriber: refused while the first one's task lives, taken once it is gone.
#include "../../uspace/target/utest.h"

#include <user/ipc.h>
#include <user/task.h>
#include <user/thread.h>

using namespace utest;

int main()
{
	program = "events-b";
	thread_usleep(50'000);
	EXPECT_EQ(event_subscribe(EVENT_KLOG, 2000), EEXISTS);
	long rc = EEXISTS;
	for (int i = 0; i < 400 && rc == EEXISTS; i++) {
		thread_usleep(10'000);
		rc = event_subscribe(EVENT_KLOG, 2000);
	}
	EXPECT_EQ(rc, EOK);
	printf("events-b: subscribed\n");
	ipc_data_t data;
	uint64_t callid = ipc_wait_for_call(&data, 1'000'000);
	EXPECT(ipc_is_notification(callid));
	EXPECT_EQ(data.args[0], 2000);
	EXPECT_EQ(data.phone, 1);
	return summary();
}
