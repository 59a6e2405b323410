/* How the platform interface headers write their numbers. */
#pragma once

/*
 * The interface headers (hv_abi.h, regdef.h, mm/tte.h, mm/tsb_desc.h, sun4v/mmu_fault_area.h,
 * trap/trap_types.h) are read by assembly, the freestanding kernel and the host's machine and
 * tests alike: plain #defines, with 64-bit values suffixed only where C++ reads them.
 */
#ifdef __ASSEMBLER__
#define ABI_U64(n) n
#else
#define ABI_U64(n) n##UL
#endif
