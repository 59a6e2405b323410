// A driver's view of the machine's countdown device: where sysinfo says it is, its registers
// mapped into the task, and the claim program that reads and acknowledges it.
#pragma once

#include <abi/as.h>
#include <abi/irq.h>
#include <arch/sun4v/countdown.h>
#include <user/errno.h>
#include <user/syscall.h>
#include <user/sysinfo.h>

struct countdown_t {
	uint64_t pa = 0, inr = 0;
	volatile uint32_t *regs = nullptr;

	uint32_t get(unsigned reg) const { return regs[reg / 4]; }
	void set(unsigned reg, uint32_t v) { regs[reg / 4] = v; }
	// A run of count ticks that interrupts at its end.
	void start(uint32_t count)
	{
		set(COUNTDOWN_COUNT, count);
		set(COUNTDOWN_CONTROL, COUNTDOWN_CONTROL_RUN | COUNTDOWN_CONTROL_IE);
	}
};

// Finds the device and maps its registers at va (0: wherever the address space has room): EOK
// or the refusal.
inline long countdown_open(countdown_t &d, uintptr_t va)
{
	uint64_t size = 0;
	if (sysinfo_get_value("countdown.address", &d.pa) != EOK ||
	    sysinfo_get_value("countdown.inr", &d.inr) != EOK ||
	    sysinfo_get_value("countdown.size", &size) != EOK)
		return ENOENT;
	if (va == 0)
		va = __syscall_as_get_unmapped_area(0x70000000, size);
	long rc = static_cast<long>(
	    __syscall_physmem_map(d.pa, va, size / 8192, AS_AREA_READ | AS_AREA_WRITE));
	if (rc == EOK)
		d.regs = reinterpret_cast<volatile uint32_t *>(va);
	return rc;
}

// The claim program: STATUS into register 1, its EXPIRED bit into 2; not expired, it declines
// (the predicate skips the rest); else it acknowledges STATUS, reads EXPIRIES into 3 and
// accepts. pad no-op commands go first, so that a program of any length up to the limit runs.
struct countdown_claim_t {
	irq_cmd_t cmds[IRQ_MAX_PROG_SIZE + 1];
	irq_code_t code;

	countdown_claim_t(uint64_t pa, unsigned pad = 0)
	{
		unsigned n = 0;
		for (unsigned i = 0; i < pad; i++)
			cmds[n++] = irq_cmd_t{CMD_BTEST, 0, 0, 0, 0, 0, 0};
		cmds[n++] = irq_cmd_t{CMD_PIO_READ_32, 0, pa + COUNTDOWN_STATUS, 0, 0, 0, 1};
		cmds[n++] = irq_cmd_t{CMD_BTEST, 0, 0, COUNTDOWN_STATUS_EXPIRED, 0, 1, 2};
		cmds[n++] = irq_cmd_t{CMD_PREDICATE, 0, 0, 3, 0, 2, 0};
		cmds[n++] = irq_cmd_t{CMD_PIO_WRITE_32, 0, pa + COUNTDOWN_STATUS,
		    COUNTDOWN_STATUS_EXPIRED, 0, 0, 0};
		cmds[n++] = irq_cmd_t{CMD_PIO_READ_32, 0, pa + COUNTDOWN_EXPIRIES, 0, 0, 0, 3};
		cmds[n++] = irq_cmd_t{CMD_ACCEPT, 0, 0, 0, 0, 0, 0};
		code = irq_code_t{n, cmds};
	}
	static constexpr unsigned LENGTH = 6;
};
