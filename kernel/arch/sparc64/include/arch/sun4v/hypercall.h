/* Hypervisor calls: the interface numbers and the inline trap sequences, for C++ and assembly
 * alike. */
#pragma once

/* The numbers live beside this header, shared with the machine and the test programs. */
#include "hv_abi.h"

#if !defined(__ASSEMBLER__) && !defined(KERNEL_HOST_TEST)

#include <typedefs.h>

/* A fast trap: function fn, arguments in %o0-%o4; the status comes back in %o0, results in %o1-%o4.
 */
static inline uint64_t hypercall_fast(uint64_t fn, uint64_t p1 = 0, uint64_t p2 = 0,
    uint64_t p3 = 0, uint64_t p4 = 0, uint64_t p5 = 0, uint64_t *ret1 = nullptr)
{
	register uint64_t o0 asm("o0") = p1;
	register uint64_t o1 asm("o1") = p2;
	register uint64_t o2 asm("o2") = p3;
	register uint64_t o3 asm("o3") = p4;
	register uint64_t o4 asm("o4") = p5;
	register uint64_t o5 asm("o5") = fn;
	asm volatile("ta %6"
	             : "+r"(o0), "+r"(o1), "+r"(o2), "+r"(o3), "+r"(o4), "+r"(o5)
	             : "i"(FAST_TRAP)
	             : "memory");
	if (ret1)
		*ret1 = o1;
	return o0;
}

/* MMU_MAP_ADDR: one non-permanent translation into the data and/or instruction TLB. */
static inline uint64_t hypercall_mmu_map_addr(uintptr_t va, uint64_t context, uint64_t tte,
    uint64_t flags)
{
	register uint64_t o0 asm("o0") = va;
	register uint64_t o1 asm("o1") = context;
	register uint64_t o2 asm("o2") = tte;
	register uint64_t o3 asm("o3") = flags;
	asm volatile("ta %4"
	             : "+r"(o0), "+r"(o1), "+r"(o2), "+r"(o3)
	             : "i"(MMU_MAP_ADDR)
	             : "memory");
	return o0;
}

#endif
