// Halting and rebooting the system.
#include <main/halt.h>
#include <arch/asm.h>
#include <cpu.h>
#include <print.h>
#include <proc/task.h>
#include <the.h>

uint64_t haltstate = 0;

void halt()
{
	haltstate = 1;
	interrupts_disable();

	// The last-resort kernel console needs a polling read of the input device; this platform's
	// standard input has none, so a halt goes straight on.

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
