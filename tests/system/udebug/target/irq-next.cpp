// The next driver after one that died with the device armed: once the interrupt nobody claimed
// has come and gone, it registers the same pair, gets that interrupt, and then its own.
#include "../../uspace/target/utest.h"
#include <countdown_drv.h>

#include <user/ipc.h>
#include <user/stdio.h>
#include <user/thread.h>

using namespace utest;

namespace {

uint64_t next_notification(ipc_data_t &call)
{
	for (;;) {
		uint64_t id = ipc_wait_for_call(&call, 1'000'000);
		if (id == 0 || ipc_is_notification(id))
			return id;
	}
}

}  // namespace

int main()
{
	program = "irq-next";
	thread_usleep(60'000);  // past the dead driver's expiry
	countdown_t dev;
	EXPECT_EQ(countdown_open(dev, 0x70000000), EOK);
	if (!dev.regs)
		return summary();
	countdown_claim_t claim(dev.pa);
	EXPECT_EQ(dev.get(COUNTDOWN_STATUS), COUNTDOWN_STATUS_EXPIRED);
	EXPECT_EQ(static_cast<long>(__syscall_register_irq(dev.inr, 1, 6001, sysarg(&claim.code))),
	    EOK);
	ipc_data_t call{};
	EXPECT(next_notification(call) != 0);
	EXPECT_EQ(call.args[0], 6001);
	EXPECT_EQ(call.args[3], 1);  // the dead driver's run
	EXPECT_EQ(call.phone, 1);
	dev.start(30000);
	EXPECT(next_notification(call) != 0);
	EXPECT_EQ(call.args[3], 2);
	EXPECT_EQ(call.phone, 2);
	printf("irq-next: took over\n");
	return summary();
}
