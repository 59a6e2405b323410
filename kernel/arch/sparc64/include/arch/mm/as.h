// The platform part of an address space: its translation storage buffer, as the hypervisor sees it.
#pragma once

#include <arch/mm/tsb.h>
#include <typedefs.h>

struct as_arch_t {
	tsb_descr_t tsb_description;  // handed to the hypervisor by real address
	tsb_entry_t *tsb;             // kernel address of the same buffer
	// For a TSB outside the kernel's locked page, a bit per processor: where its permanent
	// translation is installed, and where the TLB may hold ordinary 8 KiB translations of it,
	// made by the kernel touching it while the permanent one was not there.
	uint64_t tsb_mapped_cpus;
	uint64_t tsb_stale_cpus;
};

// A processor's bit in the masks above.
inline uint64_t tsb_cpu_bit(uint32_t cpu_id)
{
	return 1ull << (cpu_id % 64);
}

// Notes that the kernel touches the address space's TSB through its own mapping on this
// processor: unless the permanent translation is installed here, the TLB may now hold 8 KiB
// translations of the buffer, which its next installation must demap first.
void tsb_touch(as_arch_t *arch);
