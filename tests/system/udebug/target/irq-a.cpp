// IRQ registration from a driver: its refusals, the limits of claim programs and the addresses
// their commands may touch; a registration it keeps until it dies.
#include "../../uspace/target/utest.h"

#include <abi/irq.h>
#include <user/errno.h>
#include <user/syscall.h>
#include <user/sysinfo.h>
#include <user/thread.h>

using namespace utest;

namespace {

constexpr uint64_t METHOD = 4000;

long reg(int64_t inr, int64_t devno, const irq_code_t *code)
{
	return static_cast<long>(__syscall_register_irq(static_cast<sysarg_t>(inr),
	    static_cast<sysarg_t>(devno), METHOD, sysarg(code)));
}

long unreg(int64_t inr, int64_t devno)
{
	return static_cast<long>(
	    __syscall_unregister_irq(static_cast<sysarg_t>(inr), static_cast<sysarg_t>(devno)));
}

irq_cmd_t cmds[IRQ_MAX_PROG_SIZE + 1];

// A program of n commands, the first one `first` at addr, the rest accepting.
long reg_program(int64_t inr, unsigned n, uint32_t first, uint64_t addr)
{
	for (irq_cmd_t &c : cmds)
		c = irq_cmd_t{CMD_ACCEPT, 0, 0, 0, 0, 0, 0};
	cmds[0].cmd = first;
	cmds[0].addr = addr;
	cmds[0].dstarg = 1;
	irq_code_t code = {n, cmds};
	long rc = reg(inr, 1, &code);
	if (rc == EOK)
		EXPECT_EQ(unreg(inr, 1), EOK);
	return rc;
}

}  // namespace

int main()
{
	program = "irq-a";
	EXPECT_EQ(reg(-1, 0, nullptr), ELIMIT);
	EXPECT_EQ(reg(2048, 0, nullptr), ELIMIT);
	EXPECT_EQ(reg(5, -1, nullptr), EINVAL);
	EXPECT_EQ(reg(5, -7, nullptr), EINVAL);
	EXPECT_EQ(reg(5, 1, nullptr), EOK);
	EXPECT_EQ(reg(5, 1, nullptr), EEXISTS);
	EXPECT_EQ(reg(5, 2, nullptr), EOK);
	EXPECT_EQ(unreg(5, 3), ENOENT);
	EXPECT_EQ(unreg(6, 1), ENOENT);
	EXPECT_EQ(unreg(5, 1), EOK);
	EXPECT_EQ(unreg(5, 1), ENOENT);
	EXPECT_EQ(unreg(5, 2), EOK);
	EXPECT_EQ(unreg(-1, 0), ELIMIT);
	EXPECT_EQ(unreg(2048, 0), ELIMIT);
	EXPECT_EQ(unreg(5, -1), EINVAL);

	// Programs: at and past their length limit, unreadable ones.
	EXPECT_EQ(reg_program(9, IRQ_MAX_PROG_SIZE, CMD_ACCEPT, 0), EOK);
	EXPECT_EQ(reg_program(9, IRQ_MAX_PROG_SIZE + 1, CMD_ACCEPT, 0), EBADMEM);
	EXPECT_EQ(reg_program(9, 0, CMD_ACCEPT, 0), EOK);
	EXPECT_EQ(reg(9, 1, reinterpret_cast<const irq_code_t *>(UNMAPPED)), EBADMEM);
	EXPECT_EQ(reg(9, 1, reinterpret_cast<const irq_code_t *>(HOLE)), EBADMEM);
	irq_code_t bad_cmds = {2, reinterpret_cast<irq_cmd_t *>(UNMAPPED)};
	EXPECT_EQ(reg(9, 1, &bad_cmds), EBADMEM);

	// Addresses: only inside a physical area the task may map, aligned to the access.
	uint64_t klog = 0, pages = 0;
	EXPECT_EQ(sysinfo_get_value("klog.faddr", &klog), EOK);
	EXPECT_EQ(sysinfo_get_value("klog.pages", &pages), EOK);
	uint64_t end = klog + pages * 8192;
	EXPECT_EQ(reg_program(9, 2, CMD_PIO_READ_32, klog), EOK);
	EXPECT_EQ(reg_program(9, 2, CMD_PIO_READ_32, end - 4), EOK);
	EXPECT_EQ(reg_program(9, 2, CMD_PIO_WRITE_8, end - 1), EOK);
	EXPECT_EQ(reg_program(9, 2, CMD_PIO_READ_32, end), EPERM);
	EXPECT_EQ(reg_program(9, 2, CMD_PIO_READ_32, klog + 2), EPERM);
	EXPECT_EQ(reg_program(9, 2, CMD_PIO_READ_16, klog - 2), EPERM);
	EXPECT_EQ(reg_program(9, 2, CMD_PIO_WRITE_A_32, 0), EPERM);
	EXPECT_EQ(reg_program(9, 2, CMD_PIO_READ_8, ~0ull), EPERM);
	// Commands that touch no address may name any.
	EXPECT_EQ(reg_program(9, 2, CMD_BTEST, ~0ull), EOK);

	// Held until this task ends; the other driver may not take it or end it meanwhile.
	EXPECT_EQ(reg(7, 1, nullptr), EOK);
	printf("irq-a: registered\n");
	thread_usleep(300'000);
	return summary();
}
