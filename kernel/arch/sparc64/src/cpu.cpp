// Processor identification from the machine description.
#include <arch/cpu.h>
#include <arch/sun4v/hypercall.h>
#include <arch/sun4v/dev_mondo.h>
#include <arch/sun4v/ipi.h>
#include <arch/sun4v/md.h>
#include <arch/drivers/tick.h>
#include <cpu.h>
#include <panic.h>
#include <print.h>
#include <the.h>

void cpu_identify()
{
}

void cpu_arch_init()
{
	uint64_t myid = 0;
	hypercall_fast(CPU_MYID, 0, 0, 0, 0, 0, &myid);
	CPU->arch.id = myid;

	md_node_t node = md_get_root();
	bool found = false;
	while (md_next_node(&node, "cpu")) {
		uint64_t id;
		if (md_get_integer_property(node, "id", &id) && id == myid) {
			found = true;
			break;
		}
	}
	if (!found)
		panic("Could not determine CPU frequency.");

	uint64_t freq = 0;
	md_get_integer_property(node, "clock-frequency", &freq);
	CPU->arch.clock_frequency = static_cast<uint32_t>(freq);

	tick_init();
	sun4v_ipi_init();
	sun4v_dev_mondo_init();
}

void cpu_print_report(cpu_t *cpu)
{
	printf("cpu%d: Niagara (%d MHz)\n", static_cast<int>(cpu->arch.id),
	    static_cast<int>(cpu->arch.clock_frequency / 1000000));
}

// Delays are measured with the tick counter.
void calibrate_delay_loop()
{
	CPU->delay_loop_const = 1;
}
