// The platform hooks of the boot sequence and the processor-wide state set up at entry.
#include <arch/arch.h>
#include <arch/drivers/countdown.h>
#include <arch/drivers/niagara.h>
#include <arch/asm.h>
#include <arch/mm/page.h>
#include <arch/mm/kernel_mmu.h>
#include <arch/sun4v/hypercall.h>
#include <arch/sun4v/md.h>
#include <config.h>
#include <cpu.h>
#include <ddi/irq.h>
#include <sysinfo/sysinfo.h>
#include <the.h>
#include <macros.h>
#include <lib/str.h>

// Written by the entry code before anything else runs.
extern "C" {
uintptr_t physmem_base;
uint64_t kernel_8k_tlb_data_template;
alignas(MMU_FSA_ALIGNMENT) mmu_fsa_t mmu_fsas[MAX_CPU_IDS];
}

void arch_pre_main(bootinfo_t *bootinfo)
{
	bootinfo_read(bootinfo);
	md_init();
}

// The trap table is installed by the entry code.
void trap_init()
{
}

void arch_pre_mm_init()
{
	if (config.cpu_active == 1)
		trap_init();
}

void arch_post_mm_init()
{
	if (config.cpu_active == 1)
		irq_init(2048, 128);
}

void arch_pre_smp_init()
{
}

void arch_post_cpu_init()
{
}

void arch_post_smp_init()
{
	if (config.cpu_active != 1)
		return;
	// The name without its terminator, as user space reads it.
	static char platform[] = {'s', 'u', 'n', '4', 'v'};
	sysinfo_set_item_data("platform", nullptr, platform, sizeof(platform));
	niagarain_init();
	countdown_init();
}

// Waits for the next interrupt: the hypervisor lets the processor idle until one comes.
void cpu_sleep()
{
	hypercall_fast(CPU_YIELD);
}

// Restarting is not supported: stop here.
void arch_reboot()
{
	cpu_halt();
}

// Spins until the tick counter has advanced by usec microseconds' worth of ticks.
void asm_delay_loop(uint32_t usec)
{
	uint64_t start = tick_read() & ~(1ul << 63);
	uint64_t ticks = static_cast<uint64_t>(CPU->arch.clock_frequency) * usec / 1000000;
	while ((tick_read() & ~(1ul << 63)) - start < ticks)
		;
}
