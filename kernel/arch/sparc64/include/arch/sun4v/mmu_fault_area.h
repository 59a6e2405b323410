/* The MMU fault status area a processor registers with MMU_FAULT_AREA_CONF. */
#pragma once

#define MMU_FSA_SIZE 128
#define MMU_FSA_ALIGNMENT 64
/* Instruction side in the first half, data side in the second. */
#define MMU_FSA_IFT 0x00 /* fault type */
#define MMU_FSA_IFA 0x08 /* fault address */
#define MMU_FSA_IFC 0x10 /* fault context */
#define MMU_FSA_DFT 0x40
#define MMU_FSA_DFA 0x48
#define MMU_FSA_DFC 0x50

/* Fault types in IFT / DFT. */
#define MMU_FT_FAST_MISS 1
#define MMU_FT_FAST_PROT 2
#define MMU_FT_MISS 3
#define MMU_FT_INVALID_RA 4
#define MMU_FT_PRIV 5
#define MMU_FT_PROT 6
#define MMU_FT_NFO 7
#define MMU_FT_SO 8
#define MMU_FT_INVALID_VA 9
#define MMU_FT_INVALID_ASI 10
#define MMU_FT_NC_ATOMIC 11
#define MMU_FT_PRIV_ACTION 12
#define MMU_FT_UNALIGNED 14
#define MMU_FT_PAGE_SIZE 15
#define MMU_FT_INVALID_TSB_ENTRY 16

#ifndef __ASSEMBLER__
#include <stdint.h>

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
static_assert(__builtin_offsetof(mmu_fsa_t, ift) == MMU_FSA_IFT);
static_assert(__builtin_offsetof(mmu_fsa_t, ifa) == MMU_FSA_IFA);
static_assert(__builtin_offsetof(mmu_fsa_t, ifc) == MMU_FSA_IFC);
static_assert(__builtin_offsetof(mmu_fsa_t, dft) == MMU_FSA_DFT);
static_assert(__builtin_offsetof(mmu_fsa_t, dfa) == MMU_FSA_DFA);
static_assert(__builtin_offsetof(mmu_fsa_t, dfc) == MMU_FSA_DFC);
#endif
