/* The kernel's own translations and the per-processor buffers it shares with the hypervisor. */
#pragma once

#include <arch/mm/tte.h>
#include <arch/sun4v/mmu_fault_area.h>

/* Privileged, cacheable, executable and writable: the kernel's own translations. */
#define TTE_KERNEL_FLAGS (TTE_CP | TTE_CV | TTE_P | TTE_X | TTE_W)

/* Processor ids the kernel reserves per-processor hypervisor buffers for. */
#define MAX_CPU_IDS 64

#ifndef __ASSEMBLER__
#include <typedefs.h>

extern "C" mmu_fsa_t mmu_fsas[MAX_CPU_IDS];
extern "C" uint64_t kernel_8k_tlb_data_template;
#endif
