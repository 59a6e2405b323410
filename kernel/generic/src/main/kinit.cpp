// kinit, the first thread: the platform's late set-up, the load and console threads, then the
// init tasks.
#include <main/kinit.h>
#include <arch/arch.h>
#include <arch/asm.h>
#include <config.h>
#include <console/indev.h>
#include <console/kconsole.h>
#include <lib/rd.h>
#include <lib/str.h>
#include <mm/frame.h>
#include <print.h>
#include <proc/program.h>
#include <debug/fault_inject.h>
#include <proc/task.h>
#include <security/cap.h>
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

// Every boot image becomes a program ("init:" and its name) or else the RAM disk; the programs
// start only once every image was examined, so the RAM disk is published before any of them runs.
static void kinit_load_init_tasks()
{
	static program_t programs[INIT_TASKS_MAX];

	for (size_t i = 0; i < init.cnt; i++) {
		programs[i].task = nullptr;
		programs[i].main_thread = nullptr;

		if (init.tasks[i].addr % FRAME_SIZE != 0) {
			printf("init[%zu].addr is not frame aligned\n", i);
			continue;
		}

		char namebuf[TASK_NAME_BUFLEN];
		const char *name = init.tasks[i].name;
		if (name[0] == '\0')
			name = "<unknown>";
		str_cpy(namebuf, TASK_NAME_BUFLEN, "init:");
		str_cpy(namebuf + 5, TASK_NAME_BUFLEN - 5, name);

		const void *image = reinterpret_cast<const void *>(init.tasks[i].addr);
		int rc =
		    program_create_from_image(image, init.tasks[i].size, namebuf, &programs[i]);
		if (rc == EOK) {
			if (programs[i].task) {
				cap_set(programs[i].task,
				    CAP_CAP | CAP_MEM_MANAGER | CAP_IO_MANAGER | CAP_IRQ_REG);
				// The first init task's answer box is every later task's phone 0.
				if (!ipc_phone_0)
					ipc_phone_0 = &programs[i].task->answerbox;
			}
			continue;
		}

		rc = init_rd(image, init.tasks[i].size);
		if (rc != RE_OK)
			printf("Init binary %zu not used (error %d)\n", i, rc);
	}

	fault_inject_boot();
	for (size_t i = 0; i < init.cnt; i++) {
		if (programs[i].task)
			program_ready(&programs[i]);
	}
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

	kinit_load_init_tasks();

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
