/* sun4v hypervisor interface numbers, shared by the kernel, the machine and the test programs. */
#pragma once

/*
 * Plain #defines so that assembly, the freestanding kernel and host C++ read the same numbers.
 * Each function is documented beside its implementation in the machine's hypervisor. C++ sees
 * them as unsigned 64-bit numbers, like the registers that carry them.
 */
#ifdef __ASSEMBLER__
#define HV_NUM(n) n
#else
#define HV_NUM(n) n##UL
#endif

/* Software trap numbers of a privileged Tcc that reach the hypervisor. */
#define FAST_TRAP HV_NUM(0x80)      /* function number in %o5 */
#define MMU_MAP_ADDR HV_NUM(0x83)   /* hyper-fast */
#define MMU_UNMAP_ADDR HV_NUM(0x84) /* hyper-fast */
#define CORE_TRAP HV_NUM(0xff)      /* function number in %o5, never gated */

/* Core trap (0xff) functions. */
#define API_SET_VERSION HV_NUM(0x00)
#define API_PUTCHAR HV_NUM(0x01)
#define API_EXIT HV_NUM(0x02)
#define API_GET_VERSION HV_NUM(0x03)

/* API groups. */
#define API_GROUP_SUN4V HV_NUM(0x000)
#define API_GROUP_CORE HV_NUM(0x001)

/* Fast trap (0x80) functions. */
#define MACH_EXIT HV_NUM(0x00)
#define MACH_DESC HV_NUM(0x01)
#define CPU_YIELD HV_NUM(0x12)
#define CPU_QCONF HV_NUM(0x14)
#define CPU_QINFO HV_NUM(0x15)
#define CPU_MYID HV_NUM(0x16)
#define CPU_STATE HV_NUM(0x17)
#define CPU_SET_RTBA HV_NUM(0x18)
#define CPU_GET_RTBA HV_NUM(0x19)
#define MMU_TSB_CTX0 HV_NUM(0x20)
#define MMU_TSB_CTXNON0 HV_NUM(0x21)
#define MMU_DEMAP_PAGE HV_NUM(0x22)
#define MMU_DEMAP_CTX HV_NUM(0x23)
#define MMU_DEMAP_ALL HV_NUM(0x24)
#define MMU_MAP_PERM_ADDR HV_NUM(0x25)
#define MMU_FAULT_AREA_CONF HV_NUM(0x26)
#define MMU_UNMAP_PERM_ADDR HV_NUM(0x28)
#define MMU_TSB_CTX0_INFO HV_NUM(0x29)
#define MMU_TSB_CTXNON0_INFO HV_NUM(0x2a)
#define MMU_FAULT_AREA_INFO HV_NUM(0x2b)
#define CONS_GETCHAR HV_NUM(0x60)
#define CONS_PUTCHAR HV_NUM(0x61)
/* Device interrupts, named by their system interrupt number (sysino). */
#define INTR_DEVINO2SYSINO HV_NUM(0xa0)
#define INTR_GETENABLED HV_NUM(0xa1)
#define INTR_SETENABLED HV_NUM(0xa2)
#define INTR_GETSTATE HV_NUM(0xa3)
#define INTR_SETSTATE HV_NUM(0xa4)
#define INTR_GETTARGET HV_NUM(0xa5)
#define INTR_SETTARGET HV_NUM(0xa6)

/* INTR_GETSTATE / INTR_SETSTATE: a source is delivered only from idle; the guest sets it idle
 * again once it has serviced the device. */
#define INTR_IDLE HV_NUM(0)
#define INTR_RECEIVED HV_NUM(1)
#define INTR_DELIVERED HV_NUM(2)
/* INTR_GETENABLED / INTR_SETENABLED */
#define INTR_DISABLED HV_NUM(0)
#define INTR_ENABLED HV_NUM(1)

/* The MMU flags argument: bit 0 data, bit 1 instruction translations. */
#define MAP_DTLB HV_NUM(0x1)
#define MAP_ITLB HV_NUM(0x2)

/* Status codes returned in %o0. */
#define HV_EOK HV_NUM(0)
#define HV_ENOCPU HV_NUM(1)
#define HV_ENORADDR HV_NUM(2)
#define HV_ENOINTR HV_NUM(3)
#define HV_EBADPGSZ HV_NUM(4)
#define HV_EBADTSB HV_NUM(5)
#define HV_EINVAL HV_NUM(6)
#define HV_EBADTRAP HV_NUM(7)
#define HV_EBADALIGN HV_NUM(8)
#define HV_EWOULDBLOCK HV_NUM(9)
#define HV_ENOACCESS HV_NUM(10)
#define HV_EIO HV_NUM(11)
#define HV_ECPUERROR HV_NUM(12)
#define HV_ENOTSUPPORTED HV_NUM(13)
#define HV_ENOMAP HV_NUM(14)
#define HV_ETOOMANY HV_NUM(15)
#define HV_ECHANNEL HV_NUM(16)
#define HV_EBUSY HV_NUM(17)

/* CPU_QCONF queue numbers. */
#define QUEUE_CPU_MONDO HV_NUM(0x3c)
#define QUEUE_DEV_MONDO HV_NUM(0x3d)
#define QUEUE_RESUMABLE HV_NUM(0x3e)
#define QUEUE_NONRESUMABLE HV_NUM(0x3f)

/* Bytes of one queue entry; word 0 of a device mondo is the sysino. */
#define QUEUE_ENTRY_SIZE HV_NUM(64)
