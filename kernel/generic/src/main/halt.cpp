// Halting and rebooting the system.
#include <main/halt.h>
#include <arch/asm.h>
#include <cpu.h>
#include <console/kconsole.h>
#include <print.h>
#include <proc/task.h>
#include <the.h>

uint64_t haltstate = 0;

void halt()
{
	bool first = haltstate == 0;
	haltstate = 1;
	interrupts_disable();

	// Once only, and only with an input device that can be polled (this platform's standard
	// input cannot, so here a halt goes straight on).
	if (first && kconsole_check_poll())
		kconsole("panic", "\nLast resort kernel console ready.\n", false);

	if (CPU)
		printf("cpu%u: halted\n", CPU->id);
	else
		printf("cpu: halted\n");

	cpu_halt();
}

void reboot()
{
	task_done();
	printf("Rebooting the system\n");
	arch_reboot();
}
