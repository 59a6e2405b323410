// The first subscriber of the kernel-log event: refusals, then notifications numbered from 1.
#include "../../uspace/target/utest.h"

#include <user/ipc.h>
#include <user/task.h>
#include <user/thread.h>

using namespace utest;

int main()
{
	program = "events-a";
	EXPECT_EQ(event_subscribe(EVENT_END, 1000), ELIMIT);
	EXPECT_EQ(event_subscribe(~0ul, 1000), ELIMIT);
	EXPECT_EQ(event_subscribe(EVENT_KLOG, 1000), EOK);
	EXPECT_EQ(event_subscribe(EVENT_KLOG, 1001), EEXISTS);
	EXPECT_EQ(event_subscribe(EVENT_FAULT, 1002), EOK);
	printf("events-a: subscribed\n");
	for (uint64_t n = 1; n <= 3; n++) {
		ipc_data_t data;
		uint64_t callid = ipc_wait_for_call(&data, 1'000'000);
		EXPECT(ipc_is_notification(callid));
		EXPECT_EQ(data.args[0], 1000);
		EXPECT_EQ(data.phone, n);
		EXPECT(data.args[2] > 0);  // log length
		EXPECT(data.args[3] > 0);  // characters not yet announced
		printf("events-a: notification %lu\n", n);
	}
	// Held a while, so that the second subscriber is refused first.
	thread_usleep(300'000);
	return summary();
}
