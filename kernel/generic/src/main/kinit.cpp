// kinit, the first thread: the platform's late set-up, the load and console threads, then the
// init tasks.
#include <main/kinit.h>
#include <arch/arch.h>
#include <arch/asm.h>
#include <config.h>
#include <console/indev.h>
#include <console/kconsole.h>
#include <print.h>
#include <proc/thread.h>
#include <sysinfo/stats.h>
#include <the.h>

static thread_t *kinit_start_thread(thread_func_t func, const char *name)
{
	thread_t *thread = thread_create(func, nullptr, TASK, 0, name, false);
	if (thread)
		thread_ready(thread);
	return thread;
}

void kinit(void *)
{
	thread_detach(THREAD);

	interrupts_disable();
	arch_post_smp_init();

	if (!kinit_start_thread(kload, "kload"))
		printf("Unable to create kload thread\n");

	if (stdin) {
		if (!kinit_start_thread(kconsole_thread, "kconsole"))
			printf("Unable to create kconsole thread\n");
	}

	interrupts_enable();

	// Loading the init tasks (programs, else a RAM disk) and starting them comes with program
	// loading.

	if (!stdin) {
		thread_sleep(10);
		printf("kinit: No stdin\nKernel alive: .");
		const char spinner[] = "-\\|/";
		for (unsigned i = 0;; i++) {
			printf("\b%c", spinner[i % 4]);
			thread_sleep(1);
		}
	}
}
