// The processor table.
#include <cpu.h>
#include <print.h>

cpu_t *cpus;

// cpu_init arrives with the kernel heap, which holds the table.

void cpu_list()
{
	for (unsigned int i = 0; i < 1 && cpus != nullptr; i++) {
		if (cpus[i].active)
			cpu_print_report(&cpus[i]);
		else
			printf("cpu%u: not active\n", i);
	}
}
