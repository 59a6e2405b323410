// A driver that dies with its device armed: its registration goes with it, and the interrupt
// that comes after finds no one.
#include "../../uspace/target/utest.h"
#include <countdown_drv.h>

#include <user/stdio.h>

using namespace utest;

int main()
{
	program = "irq-die";
	countdown_t dev;
	EXPECT_EQ(countdown_open(dev, 0x70000000), EOK);
	if (!dev.regs)
		return summary();
	countdown_claim_t claim(dev.pa);
	EXPECT_EQ(static_cast<long>(__syscall_register_irq(dev.inr, 1, 6000, sysarg(&claim.code))),
	    EOK);
	dev.start(2'000'000);  // 20 ms
	printf("irq-die: armed\n");
	return summary();
}
