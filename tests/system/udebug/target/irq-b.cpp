// Another driver: it can neither end nor take the first one's registration, and takes it once
// the first driver is gone; without CAP_IRQ_REG it can do nothing.
#include "../../uspace/target/utest.h"

#include <abi/cap.h>
#include <user/errno.h>
#include <user/syscall.h>
#include <user/task.h>
#include <user/thread.h>

using namespace utest;

int main()
{
	program = "irq-b";
	thread_usleep(100'000);
	EXPECT_EQ(static_cast<long>(__syscall_unregister_irq(7, 1)), ENOENT);
	EXPECT_EQ(static_cast<long>(__syscall_register_irq(7, 1, 4001, 0)), EEXISTS);
	long rc = EEXISTS;
	for (int i = 0; i < 400 && rc == EEXISTS; i++) {
		thread_usleep(10'000);
		rc = static_cast<long>(__syscall_register_irq(7, 1, 4001, 0));
	}
	EXPECT_EQ(rc, EOK);
	EXPECT_EQ(static_cast<long>(__syscall_unregister_irq(7, 1)), EOK);
	EXPECT_EQ(static_cast<long>(__syscall_register_irq(8, 1, 4001, 0)), EOK);
	// Without the capability a driver neither registers nor ends a registration.
	EXPECT_EQ(static_cast<long>(__syscall_cap_revoke(task_get_id(), CAP_IRQ_REG)), EOK);
	EXPECT_EQ(static_cast<long>(__syscall_register_irq(9, 1, 4001, 0)), EPERM);
	EXPECT_EQ(static_cast<long>(__syscall_unregister_irq(8, 1)), EPERM);
	// Its registrations still end with it.
	return summary();
}
