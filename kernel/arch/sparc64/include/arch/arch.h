// Platform hooks the boot sequence calls at fixed points.
#pragma once

#include <arch/boot/boot.h>

extern "C" void arch_pre_main(bootinfo_t *bootinfo);
void arch_pre_mm_init();
void arch_post_mm_init();
void arch_pre_smp_init();
void arch_post_cpu_init();
void arch_post_smp_init();
void trap_init();
