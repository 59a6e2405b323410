// The cross-call queue: one 8-entry CPU mondo queue per processor id.
#include <arch/sun4v/ipi.h>
#include <arch/mm/page.h>
#include <arch/mm/kernel_mmu.h>
#include <arch/sun4v/hypercall.h>
#include <cpu.h>
#include <panic.h>
#include <the.h>

// The hypervisor wants each queue aligned to its size.
alignas(CPU_MONDO_QUEUE_SIZE) static uint8_t cpu_mondo_queues[MAX_CPU_IDS][CPU_MONDO_QUEUE_SIZE];

void sun4v_ipi_init()
{
	uint64_t id = CPU->arch.id;
	if (id >= MAX_CPU_IDS)
		panic("Initializing mondo queue failed on CPU %lu.\n", id);
	uint64_t rc = hypercall_fast(CPU_QCONF, QUEUE_CPU_MONDO, KA2PA(cpu_mondo_queues[id]),
	    CPU_MONDO_NENTRIES);
	if (rc != HV_EOK)
		panic("Initializing mondo queue failed on CPU %lu.\n", id);
}
