// A driver of the machine's countdown device: maps its registers, registers a claim program for
// its interrupt and runs it N times (default 5) for TICKS ticks each (default 1000000, 10 ms on
// the virtual clock), printing what each notification carried.
#include "countdown_drv.h"

#include <srv/client.h>
#include <user/ipc.h>
#include <user/start.h>

namespace {

constexpr uint64_t METHOD = 1000;

unsigned long number(int i, unsigned long fallback)
{
	if (program_argc() <= i)
		return fallback;
	unsigned long v = 0;
	for (const char *p = program_argv()[i]; *p; p++) {
		if (*p < '0' || *p > '9')
			return 0;
		v = v * 10 + static_cast<unsigned long>(*p - '0');
	}
	return v;
}

}  // namespace

int main()
{
	unsigned long runs = number(1, 5), ticks = number(2, 1'000'000);
	if (runs == 0 || ticks == 0 || ticks > 0xffffffffu) {
		console_printf("usage: countdown [RUNS [TICKS]]\n");
		return 1;
	}
	countdown_t dev;
	long rc = countdown_open(dev, 0);
	if (rc != EOK) {
		console_printf("countdown: the device cannot be mapped (%s)\n", str_error_name(rc));
		return 1;
	}
	sysarg_t devno = __syscall_device_assign_devno();
	countdown_claim_t claim(dev.pa);
	rc = static_cast<long>(__syscall_register_irq(dev.inr, devno, METHOD, sysarg(&claim.code)));
	if (rc != EOK) {
		console_printf("countdown: interrupt %lu refused (%s)\n", dev.inr,
		    str_error_name(rc));
		return 1;
	}
	console_printf("countdown: device at %#lx, interrupt %lu\n", dev.pa, dev.inr);
	int status = 0;
	for (unsigned long i = 0; i < runs; i++) {
		dev.start(static_cast<uint32_t>(ticks));
		ipc_data_t call{};
		uint64_t id;
		do
			id = ipc_wait_for_call(&call, 5'000'000);
		while (id != 0 && !ipc_is_notification(id));
		if (id == 0) {
			console_printf("countdown: no interrupt within 5 s\n");
			status = 1;
			break;
		}
		console_printf("interrupt %lu: status %#lx, expiries %lu\n", call.phone,
		    call.args[1], call.args[3]);
		(void) ipc_answer(id, EOK);
	}
	(void) __syscall_unregister_irq(dev.inr, devno);
	return status;
}
