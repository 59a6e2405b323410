// The kernel console's event: told when the console is given back to user space.
#include "../../uspace/target/utest.h"

#include <user/ipc.h>
#include <user/syscall.h>

using namespace utest;

int main()
{
	program = "kcon-watch";
	EXPECT_EQ(event_subscribe(EVENT_KCONSOLE, 5000), EOK);
	EXPECT_EQ(event_subscribe(EVENT_KCONSOLE, 5001), EEXISTS);
	printf("kcon-watch: subscribed\n");
	ipc_data_t data;
	uint64_t callid = ipc_wait_for_call(&data, 30'000'000);
	EXPECT(ipc_is_notification(callid));
	EXPECT_EQ(data.args[0], 5000);
	EXPECT_EQ(data.phone, 1);
	for (unsigned i = 1; i <= 5; i++)
		EXPECT_EQ(data.args[i], 0);
	// The kernel shows the log again once it has the console back.
	__syscall_debug_enable_console();
	return summary();
}
