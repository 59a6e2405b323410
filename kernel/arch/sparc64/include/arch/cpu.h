// The platform part of the processor record.
#pragma once

#include <typedefs.h>

struct cpu_arch_t {
	uint64_t id;               // hypervisor processor id
	uint32_t clock_frequency;  // Hz
	uint64_t next_tick_cmpr;   // tick-compare value of the next timer interrupt
};

struct cpu_t;
void cpu_arch_init();
void cpu_identify();
void cpu_print_report(cpu_t *cpu);
