/* Hypervisor calls: trap numbers, function numbers and statuses, for C++ and assembly alike. */
#pragma once

/* Software trap numbers. */
#define FAST_TRAP 0x80
#define MMU_MAP_ADDR 0x83
#define MMU_UNMAP_ADDR 0x84
#define CORE_TRAP 0xff

/* Core-trap functions. */
#define API_SET_VERSION 0x00
#define API_GROUP_CORE 0x001

/* Fast-trap functions (number in %o5). */
#define MACH_EXIT 0x00
#define MACH_DESC 0x01
#define CPU_QCONF 0x14
#define CPU_MYID 0x16
#define MMU_TSB_CTX0 0x20
#define MMU_TSB_CTXNON0 0x21
#define MMU_DEMAP_PAGE 0x22
#define MMU_DEMAP_CTX 0x23
#define MMU_DEMAP_ALL 0x24
#define MMU_MAP_PERM_ADDR 0x25
#define MMU_FAULT_AREA_CONF 0x26
#define MMU_UNMAP_PERM_ADDR 0x28
#define CONS_GETCHAR 0x60
#define CONS_PUTCHAR 0x61

/* The MMU flags argument. */
#define MMU_FLAG_DTLB 0x1
#define MMU_FLAG_ITLB 0x2

/* Statuses. */
#define HV_EOK 0
#define HV_ENOCPU 1
#define HV_ENORADDR 2
#define HV_EINVAL 6
#define HV_EBADTRAP 7
#define HV_EBADALIGN 8
#define HV_EWOULDBLOCK 9

#if !defined(__ASSEMBLER__) && !defined(KERNEL_HOST_TEST)

#include <typedefs.h>

/* A fast trap: function fn, arguments in %o0-%o4; the status comes back in %o0, results in %o1-%o4. */
static inline uint64_t hypercall_fast(uint64_t fn, uint64_t p1 = 0, uint64_t p2 = 0, uint64_t p3 = 0,
    uint64_t p4 = 0, uint64_t p5 = 0, uint64_t *ret1 = nullptr)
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
static inline uint64_t hypercall_mmu_map_addr(uintptr_t va, uint64_t context, uint64_t tte, uint64_t flags)
{
	register uint64_t o0 asm("o0") = va;
	register uint64_t o1 asm("o1") = context;
	register uint64_t o2 asm("o2") = tte;
	register uint64_t o3 asm("o3") = flags;
	asm volatile("ta %4" : "+r"(o0), "+r"(o1), "+r"(o2), "+r"(o3) : "i"(MMU_MAP_ADDR) : "memory");
	return o0;
}

#endif
