// The boot sequence: configuration, the move to the boot stack, and the subsystems in order.
#include <main/main.h>
#include <main/halt.h>
#include <main/version.h>
#include <arch/arch.h>
#include <arch/mm/page.h>
#include <config.h>
#include <interrupt/interrupt.h>
#include <macros.h>
#include <print.h>
#include <the.h>

config_t config;
init_t init;
ballocs_t ballocs;
memmap_t memmap;
uint64_t stack_safe = 0;
context_t ctx;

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
			config.stack_base = ALIGN_UP(init.tasks[i].addr + init.tasks[i].size, STACK_SIZE);
	}

	if (ballocs.size != 0 && overlaps(KA2PA(config.stack_base), config.stack_size,
	                             KA2PA(ballocs.base), ballocs.size))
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
	// Kernel console initialisation.
	exc_init();
	arch_pre_mm_init();
	/*
	 * Steps that come with their subsystems, in this order:
	 * frame allocator, slab allocator, sysinfo, B+tree, address spaces, page tables, TLB,
	 * device-driver interface, tasklets, arch_post_mm_init, arch_pre_smp_init, per-processor slab
	 * caches, "Detected %u CPU(s), %lu MiB free memory", cpu_init, calibrate_delay_loop, clock,
	 * timeouts, scheduler, tasks, threads, futexes, "No init binaries found.", IPC, events,
	 * kernel log, statistics, the "kernel" task and its "kinit" thread, scheduler.
	 */
	if (boot_selftest)
		boot_selftest();
	halt();
}
