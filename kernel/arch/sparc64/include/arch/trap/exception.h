// First-level handlers of the architectural exceptions, called from the trap table.
#pragma once

#include <arch/istate.h>

#define EXCEPTION_HANDLER(name) extern "C" void name(unsigned int n, istate_t *istate)

EXCEPTION_HANDLER(instruction_access_exception);
EXCEPTION_HANDLER(instruction_access_error);
EXCEPTION_HANDLER(illegal_instruction);
EXCEPTION_HANDLER(privileged_opcode);
EXCEPTION_HANDLER(unimplemented_LDD);
EXCEPTION_HANDLER(unimplemented_STD);
EXCEPTION_HANDLER(fp_disabled);
EXCEPTION_HANDLER(fp_exception_ieee_754);
EXCEPTION_HANDLER(fp_exception_other);
EXCEPTION_HANDLER(tag_overflow);
EXCEPTION_HANDLER(division_by_zero);
EXCEPTION_HANDLER(data_access_exception);
EXCEPTION_HANDLER(data_access_error);
EXCEPTION_HANDLER(mem_address_not_aligned);
EXCEPTION_HANDLER(LDDF_mem_address_not_aligned);
EXCEPTION_HANDLER(STDF_mem_address_not_aligned);
EXCEPTION_HANDLER(privileged_action);
EXCEPTION_HANDLER(LDQF_mem_address_not_aligned);
EXCEPTION_HANDLER(STQF_mem_address_not_aligned);

// The MMU traps are in arch/mm/tlb.h.

// Cross calls: none are sent in this configuration.
EXCEPTION_HANDLER(cpu_mondo);
// Device interrupts (arch/sun4v/dev_mondo.h).
EXCEPTION_HANDLER(dev_mondo);

void describe_dmmu_fault();
