// A driver of the countdown device: it maps the registers, registers its claim program and
// receives a stream of interrupts as notifications carrying what the program read. Then claim
// programs at and past their length limit, and addresses the device does not cover.
#include "../../uspace/target/utest.h"
#include <countdown_drv.h>

#include <abi/cap.h>
#include <abi/ipc.h>
#include <user/ipc.h>
#include <user/stdio.h>
#include <user/task.h>

using namespace utest;

namespace {

constexpr uint64_t METHOD = 5000;
constexpr unsigned STREAM = 8;
constexpr uint32_t TICKS = 20000;

long reg(uint64_t inr, int64_t devno, const irq_code_t *code)
{
	return static_cast<long>(
	    __syscall_register_irq(inr, static_cast<sysarg_t>(devno), METHOD, sysarg(code)));
}

// Waits for the next notification (1 s at most): its call id, 0 on a time-out.
uint64_t next_notification(ipc_data_t &call)
{
	for (;;) {
		uint64_t id = ipc_wait_for_call(&call, 1'000'000);
		if (id == 0 || ipc_is_notification(id))
			return id;
	}
}

// n runs of the device, each answered by one notification with the program's values.
void stream(countdown_t &dev, uint64_t first_counter, unsigned n)
{
	for (unsigned i = 0; i < n; i++) {
		uint32_t expiries = dev.get(COUNTDOWN_EXPIRIES);
		dev.start(TICKS + 1000 * i);
		ipc_data_t call{};
		uint64_t id = next_notification(call);
		EXPECT(id != 0);
		EXPECT_EQ(call.args[0], METHOD);
		EXPECT_EQ(call.args[1], COUNTDOWN_STATUS_EXPIRED);  // STATUS as read
		EXPECT_EQ(call.args[2], COUNTDOWN_STATUS_EXPIRED);  // its EXPIRED bit
		EXPECT_EQ(call.args[3], expiries + 1);              // EXPIRIES after this run
		EXPECT_EQ(call.phone, first_counter + i);           // the notification count
		// The program acknowledged the device: nothing left pending.
		EXPECT_EQ(dev.get(COUNTDOWN_STATUS), 0);
		// Answering a notification does nothing and succeeds.
		EXPECT_EQ(ipc_answer(id, EOK), EOK);
	}
}

}  // namespace

int main()
{
	program = "irq-drv";
	countdown_t dev;
	EXPECT_EQ(countdown_open(dev, 0x70000000), EOK);
	if (!dev.regs)
		return summary();
	EXPECT_EQ(dev.get(COUNTDOWN_ID_REG), COUNTDOWN_ID);
	int64_t devno = static_cast<int64_t>(__syscall_device_assign_devno());

	countdown_claim_t claim(dev.pa);
	EXPECT_EQ(reg(dev.inr, devno, &claim.code), EOK);
	stream(dev, 1, STREAM);
	printf("irq-drv: %u interrupts received\n", STREAM);
	EXPECT_EQ(
	    static_cast<long>(__syscall_unregister_irq(dev.inr, static_cast<sysarg_t>(devno))),
	    EOK);

	// A program of exactly the limit runs to its accepting last command; one more is refused.
	countdown_claim_t longest(dev.pa, IRQ_MAX_PROG_SIZE - countdown_claim_t::LENGTH);
	EXPECT_EQ(longest.code.cmdcount, IRQ_MAX_PROG_SIZE);
	EXPECT_EQ(reg(dev.inr, devno, &longest.code), EOK);
	stream(dev, 1, 2);
	EXPECT_EQ(
	    static_cast<long>(__syscall_unregister_irq(dev.inr, static_cast<sysarg_t>(devno))),
	    EOK);
	countdown_claim_t too_long(dev.pa, IRQ_MAX_PROG_SIZE + 1 - countdown_claim_t::LENGTH);
	EXPECT_EQ(reg(dev.inr, devno, &too_long.code), EBADMEM);

	// Addresses: past the device's registers, misaligned, or nothing there.
	struct {
		uint64_t addr;
		long rc;
	} rows[] = {
	    {dev.pa + COUNTDOWN_SIZE, EPERM},
	    {dev.pa + COUNTDOWN_SIZE - 2, EPERM},
	    {dev.pa + 2, EPERM},
	    {dev.pa - 4, EPERM},
	    {0x7f0000000000ull, EPERM},
	    {dev.pa + COUNTDOWN_SIZE - 4, EOK},
	};
	for (const auto &row : rows) {
		countdown_claim_t c(dev.pa);
		c.cmds[0].addr = row.addr;
		long rc = reg(dev.inr, devno, &c.code);
		EXPECT_EQ(rc, row.rc);
		if (rc == EOK)
			EXPECT_EQ(static_cast<long>(__syscall_unregister_irq(dev.inr,
			              static_cast<sysarg_t>(devno))),
			    EOK);
	}
	// Registering the same pair twice; a negative device number.
	EXPECT_EQ(reg(dev.inr, devno, &claim.code), EOK);
	EXPECT_EQ(reg(dev.inr, devno, &claim.code), EEXISTS);
	EXPECT_EQ(reg(dev.inr, -1, &claim.code), EINVAL);
	// The first registration is intact: it still takes the device's interrupts.
	stream(dev, 1, 1);
	// Without CAP_MEM_MANAGER the device's registers are no area this task may map.
	EXPECT_EQ(static_cast<long>(__syscall_cap_revoke(task_get_id(), CAP_MEM_MANAGER)), EOK);
	EXPECT_EQ(reg(dev.inr, devno + 1, &claim.code), EPERM);
	return summary();
}
