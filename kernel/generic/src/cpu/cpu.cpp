// The processor table: one record per processor, each with its own scheduler stack.
#include <cpu.h>
#include <arch/cycle.h>
#include <config.h>
#include <lib/memfnc.h>
#include <mm/frame.h>
#include <mm/slab.h>
#include <panic.h>
#include <print.h>
#include <the.h>

cpu_t *cpus;

void cpu_init()
{
	cpus = static_cast<cpu_t *>(malloc(sizeof(cpu_t) * config.cpu_count, FRAME_ATOMIC));
	if (cpus == nullptr)
		panic("Cannot allocate CPU structures.");
	memset(cpus, 0, sizeof(cpu_t) * config.cpu_count);

	for (unsigned int i = 0; i < config.cpu_count; i++) {
		// A processor without its own stack could never run the scheduler.
		cpus[i].stack = frame_alloc(0, FRAME_KA | FRAME_ATOMIC);
		if (cpus[i].stack == 0)
			panic("Cannot allocate CPU structures.");
		cpus[i].id = i;
		irq_spinlock_initialize(&cpus[i].lock, "cpus[].lock");
		for (unsigned int j = 0; j < RQ_COUNT; j++) {
			irq_spinlock_initialize(&cpus[i].rq[j].lock, "cpus[].rq[].lock");
			list_initialize(&cpus[i].rq[j].rq_head);
		}
	}

	CPU = &cpus[config.cpu_active - 1];
	CPU->active = true;
	CPU->tlb_active = true;
	CPU->idle = false;
	CPU->last_cycle = get_cycle();
	CPU->idle_cycles = 0;
	CPU->busy_cycles = 0;

	cpu_identify();
	cpu_arch_init();
}

// An interrupt ends the current processor's idle time: the cycles since it went idle count as idle.
void cpu_idle_end()
{
	irq_spinlock_lock(&CPU->lock, false);
	if (CPU->idle) {
		uint64_t now = get_cycle();
		CPU->idle_cycles += now - CPU->last_cycle;
		CPU->last_cycle = now;
		CPU->idle = false;
	}
	irq_spinlock_unlock(&CPU->lock, false);
}

void cpu_list()
{
	for (unsigned int i = 0; i < config.cpu_count; i++) {
		if (cpus[i].active)
			cpu_print_report(&cpus[i]);
		else
			printf("cpu%u: not active\n", i);
	}
}
