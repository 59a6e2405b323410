// The platform part of an address space: its translation storage buffer, as the hypervisor sees it.
#pragma once

#include <arch/mm/tsb.h>
#include <typedefs.h>

struct as_arch_t {
	tsb_descr_t tsb_description;  // handed to the hypervisor by real address
	tsb_entry_t *tsb;             // kernel address of the same buffer
};
