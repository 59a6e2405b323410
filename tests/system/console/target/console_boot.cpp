// The console test image's end of boot: the last steps of the boot sequence (the device-driver
// interface, the kernel log, the kernel task and kinit, the scheduler), for as long as the boot
// itself still ends in a halt; and the targets of the console's call and set4 tests.
#include <console/klog_init.h>
#include <ddi/ddi.h>
#include <main/kinit.h>
#include <panic.h>
#include <print.h>
#include <proc/scheduler.h>
#include <proc/task.h>
#include <proc/thread.h>
#include <sysinfo/stats.h>

// Written by set4 directly and through console_pointer.
volatile uint32_t console_word = 0;
volatile uint32_t console_target = 0;
volatile uint32_t *console_pointer = &console_target;

extern "C" uint64_t console_show(uint64_t arg)
{
	printf("console_show: %#lx\n", arg);
	return arg + 1;
}

extern "C" uint64_t console_text(const char *text)
{
	printf("console_text: \"%s\"\n", text);
	return 7;
}

extern "C" uint64_t console_words()
{
	printf("console_word %#x console_target %#x\n", console_word, console_target);
	return 0;
}

void boot_selftest()
{
	ddi_init();
	klog_init();
	task_t *kernel = task_create(nullptr, "kernel");
	if (!kernel)
		panic("Cannot create kernel task.");
	thread_t *t = thread_create(kinit, nullptr, kernel, 0, "kinit", true);
	if (!t)
		panic("Cannot create kinit thread.");
	thread_ready(t);
	scheduler();
}
