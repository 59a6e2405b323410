// The boot sequence: configuration, the move to the boot stack, and the subsystems in order.
#include <ipc/event.h>
#include <main/main.h>
#include <main/halt.h>
#include <main/version.h>
#include <main/kinit.h>
#include <panic.h>
#include <arch/arch.h>
#include <arch/mm/page.h>
#include <adt/btree.h>
#include <adt/list.h>
#include <config.h>
#include <console/kconsole.h>
#include <console/klog_init.h>
#include <ddi/ddi.h>
#include <cpu.h>
#include <interrupt/interrupt.h>
#include <mm/as.h>
#include <mm/frame.h>
#include <mm/page.h>
#include <mm/tlb.h>
#include <mm/slab.h>
#include <macros.h>
#include <print.h>
#include <proc/scheduler.h>
#include <proc/task.h>
#include <proc/thread.h>
#include <synch/futex.h>
#include <sysinfo/stats.h>
#include <sysinfo/sysinfo.h>
#include <the.h>
#include <time/clock.h>
#include <time/timeout.h>

config_t config;
init_t init;
ballocs_t ballocs;
memmap_t memmap;
uint64_t stack_safe = 0;
context_t ctx;
link_t **tasklet_list;

void main_bsp()
{
	config.cpu_count = 1;
	config.cpu_active = 1;
	config.base = hardcoded_load_address;
	config.kernel_size = ALIGN_UP(hardcoded_ktext_size + hardcoded_kdata_size, PAGE_SIZE);
	config.stack_size = STACK_SIZE;
	config.stack_base = config.base + config.kernel_size;

	// Keep the boot stack clear of the init images; each is tested once, in order, against
	// where the previous tests left the stack.
	for (size_t i = 0; i < init.cnt; i++) {
		if (overlaps(KA2PA(config.stack_base), config.stack_size, KA2PA(init.tasks[i].addr),
		        init.tasks[i].size))
			config.stack_base =
			    ALIGN_UP(init.tasks[i].addr + init.tasks[i].size, STACK_SIZE);
	}

	if (ballocs.size != 0 &&
	    overlaps(KA2PA(config.stack_base), config.stack_size, KA2PA(ballocs.base),
	        ballocs.size))
		config.stack_base = ALIGN_UP(ballocs.base + ballocs.size, STACK_SIZE);

	if (config.stack_base < stack_safe)
		config.stack_base = ALIGN_UP(stack_safe, STACK_SIZE);

	context_save_arch(&ctx);
	context_set(&ctx, reinterpret_cast<uintptr_t>(main_bsp_separated_stack), config.stack_base,
	    STACK_SIZE);
	context_restore_arch(&ctx);
}

// Boot-time hook of the test images: they define it to force a fault at the end of the boot.
void boot_selftest() __attribute__((weak));

void main_bsp_separated_stack()
{
	the_initialize(THE);
	version_print();
	kconsole_init();
	exc_init();
	arch_pre_mm_init();
	frame_init();
	slab_cache_init();
	sysinfo_init();
	btree_init();
	as_init();
	page_init();
	tlb_init();
	ddi_init();

	tasklet_list =
	    static_cast<link_t **>(malloc(sizeof(link_t *) * config.cpu_count, FRAME_ATOMIC));
	if (tasklet_list == nullptr)
		panic("Error initializing tasklets.");
	for (unsigned int i = 0; i < config.cpu_count; i++)
		tasklet_list[i] = nullptr;

	arch_post_mm_init();
	arch_pre_smp_init();
	slab_enable_cpucache();
	printf("Detected %u CPU(s), %lu MiB free memory\n", config.cpu_count,
	    static_cast<unsigned long>(zones_total_size() >> 20));
	cpu_init();
	calibrate_delay_loop();
	clock_counter_init();
	timeout_init();
	scheduler_init();
	task_init();
	thread_init();
	futex_init();
	if (init.cnt == 0)
		printf("No init binaries found.\n");
	ipc_init();
	event_init();
	// Events.
	klog_init();
	stats_init();

	// The test images end their boot in a report of their own.
	if (boot_selftest) {
		boot_selftest();
		halt();
	}

	task_t *kernel = task_create(AS_KERNEL, "kernel");
	if (!kernel)
		panic("Cannot create kernel task.");
	thread_t *kinit_thread = thread_create(kinit, nullptr, kernel, 0, "kinit", true);
	if (!kinit_thread)
		panic("Cannot create kinit thread.");
	// kinit holds the task from here on.
	task_release(kernel);
	thread_ready(kinit_thread);
	scheduler();
	panic("The boot returned from the scheduler.");
}
