/* sun4v translation-table entries. */
#pragma once

#define TTE_V_SHIFT 63
#define TTE_CP (1 << 10)
#define TTE_CV (1 << 9)
#define TTE_P (1 << 8)
#define TTE_X (1 << 7)
#define TTE_W (1 << 6)
#define TTE_SZ_8K 0
#define TTE_SZ_4M 3

/* Privileged, cacheable, executable and writable: the kernel's own translations. */
#define TTE_KERNEL_FLAGS (TTE_CP | TTE_CV | TTE_P | TTE_X | TTE_W)

#define MMU_FSA_SIZE 128
#define MMU_FSA_ALIGNMENT 64
#define MMU_FSA_IFT 0x00
#define MMU_FSA_IFA 0x08
#define MMU_FSA_IFC 0x10
#define MMU_FSA_DFT 0x40
#define MMU_FSA_DFA 0x48
#define MMU_FSA_DFC 0x50

/* Processor ids the kernel reserves per-processor hypervisor buffers for. */
#define MAX_CPU_IDS 64

#ifndef __ASSEMBLER__
#include <typedefs.h>

struct mmu_fsa_t {
	uint64_t ift;
	uint64_t ifa;
	uint64_t ifc;
	uint64_t reserved1[5];
	uint64_t dft;
	uint64_t dfa;
	uint64_t dfc;
	uint64_t reserved2[5];
};

static_assert(sizeof(mmu_fsa_t) == MMU_FSA_SIZE);
static_assert(__builtin_offsetof(mmu_fsa_t, dft) == MMU_FSA_DFT);
static_assert(__builtin_offsetof(mmu_fsa_t, dfa) == MMU_FSA_DFA);
static_assert(__builtin_offsetof(mmu_fsa_t, dfc) == MMU_FSA_DFC);
static_assert(__builtin_offsetof(mmu_fsa_t, ifa) == MMU_FSA_IFA);

extern "C" mmu_fsa_t mmu_fsas[MAX_CPU_IDS];
extern "C" uint64_t kernel_8k_tlb_data_template;
#endif
