// sun4v hypervisor interface numbers: trap numbers, function numbers, API groups, error codes.
#pragma once

#include <cstdint>

namespace sun4v::hv {

// Software trap numbers of a privileged Tcc that reach the hypervisor.
constexpr unsigned FAST_TRAP = 0x80;       // function number in %o5
constexpr unsigned MMU_MAP_ADDR = 0x83;    // hyper-fast
constexpr unsigned MMU_UNMAP_ADDR = 0x84;  // hyper-fast
constexpr unsigned CORE_TRAP = 0xff;       // function number in %o5, never gated

// Core trap (0xff) functions.
constexpr uint64_t API_SET_VERSION = 0x00;
constexpr uint64_t API_PUTCHAR = 0x01;
constexpr uint64_t API_EXIT = 0x02;
constexpr uint64_t API_GET_VERSION = 0x03;

// Fast trap (0x80) functions.
constexpr uint64_t MACH_EXIT = 0x00;
constexpr uint64_t MACH_DESC = 0x01;
constexpr uint64_t CPU_YIELD = 0x12;
constexpr uint64_t CPU_QCONF = 0x14;
constexpr uint64_t CPU_QINFO = 0x15;
constexpr uint64_t CPU_MYID = 0x16;
constexpr uint64_t CPU_STATE = 0x17;
constexpr uint64_t CPU_SET_RTBA = 0x18;
constexpr uint64_t CPU_GET_RTBA = 0x19;
constexpr uint64_t MMU_TSB_CTX0 = 0x20;
constexpr uint64_t MMU_TSB_CTXNON0 = 0x21;
constexpr uint64_t MMU_DEMAP_PAGE = 0x22;
constexpr uint64_t MMU_DEMAP_CTX = 0x23;
constexpr uint64_t MMU_DEMAP_ALL = 0x24;
constexpr uint64_t MMU_MAP_PERM_ADDR = 0x25;
constexpr uint64_t MMU_FAULT_AREA_CONF = 0x26;
constexpr uint64_t MMU_UNMAP_PERM_ADDR = 0x28;
constexpr uint64_t MMU_TSB_CTX0_INFO = 0x29;
constexpr uint64_t MMU_TSB_CTXNON0_INFO = 0x2a;
constexpr uint64_t MMU_FAULT_AREA_INFO = 0x2b;
constexpr uint64_t CONS_GETCHAR = 0x60;
constexpr uint64_t CONS_PUTCHAR = 0x61;

// API groups.
constexpr uint64_t GROUP_SUN4V = 0x000;
constexpr uint64_t GROUP_CORE = 0x001;

// Status codes returned in %o0.
enum Status : uint64_t {
  HV_EOK = 0,
  HV_ENOCPU = 1,
  HV_ENORADDR = 2,
  HV_ENOINTR = 3,
  HV_EBADPGSZ = 4,
  HV_EBADTSB = 5,
  HV_EINVAL = 6,
  HV_EBADTRAP = 7,
  HV_EBADALIGN = 8,
  HV_EWOULDBLOCK = 9,
  HV_ENOACCESS = 10,
  HV_EIO = 11,
  HV_ECPUERROR = 12,
  HV_ENOTSUPPORTED = 13,
  HV_ENOMAP = 14,
  HV_ETOOMANY = 15,
  HV_ECHANNEL = 16,
  HV_EBUSY = 17,
};

const char *status_name(uint64_t status);

// MMU flags argument: MAP_DTLB 0x1 and MAP_ITLB 0x2 (mmu/mmu.h).

// CPU_QCONF queue numbers.
constexpr uint64_t QUEUE_CPU_MONDO = 0x3c;
constexpr uint64_t QUEUE_DEV_MONDO = 0x3d;
constexpr uint64_t QUEUE_RESUMABLE = 0x3e;
constexpr uint64_t QUEUE_NONRESUMABLE = 0x3f;

// Console specials.
constexpr uint64_t CONS_BREAK = ~uint64_t{0};  // -1
constexpr uint64_t CONS_HUP = ~uint64_t{1};    // -2

// TTE data word fields.
constexpr uint64_t TTE_V = uint64_t{1} << 63;
constexpr uint64_t TTE_NFO = uint64_t{1} << 62;
constexpr uint64_t TTE_RA_MASK = ((uint64_t{1} << 56) - 1) & ~((uint64_t{1} << 13) - 1);  // bits 55:13
constexpr uint64_t TTE_IE = uint64_t{1} << 12;
constexpr uint64_t TTE_E = uint64_t{1} << 11;
constexpr uint64_t TTE_CP = uint64_t{1} << 10;
constexpr uint64_t TTE_CV = uint64_t{1} << 9;
constexpr uint64_t TTE_P = uint64_t{1} << 8;
constexpr uint64_t TTE_X = uint64_t{1} << 7;
constexpr uint64_t TTE_W = uint64_t{1} << 6;
constexpr uint64_t TTE_SZ_MASK = 0xf;

// Page size codes: size = 8 KiB << (3 * code). The machine, like T1/T2, supports 8K, 64K, 4M, 256M.
constexpr unsigned PGSZ_8K = 0, PGSZ_64K = 1, PGSZ_4M = 3, PGSZ_256M = 5;
constexpr uint64_t SUPPORTED_PAGE_SIZES = (1u << PGSZ_8K) | (1u << PGSZ_64K) | (1u << PGSZ_4M) | (1u << PGSZ_256M);
constexpr unsigned page_shift(unsigned code) { return 13 + 3 * code; }
constexpr bool page_size_supported(uint64_t code) { return code < 16 && ((SUPPORTED_PAGE_SIZES >> code) & 1); }

// Limits of this machine, announced in the machine description where the interface says so.
constexpr unsigned MAX_PERM_MAPPINGS = 8;
constexpr unsigned MAX_TSBS = 4;           // descriptors per context class ("mmu-max-#tsbs")
constexpr unsigned CONTEXT_BITS = 13;      // "mmu-#context-bits"
constexpr unsigned VA_BITS = 48;           // "mmu-#va-bits"
constexpr uint64_t MAX_QUEUE_ENTRIES = 4096;
constexpr uint64_t FAULT_AREA_SIZE = 128;

// A virtual address is valid when it is a sign-extended 48-bit address (outside the VA hole).
constexpr bool va_valid(uint64_t va) {
  uint64_t top = va >> (VA_BITS - 1);
  return top == 0 || top == (~uint64_t{0} >> (VA_BITS - 1));
}

}  // namespace sun4v::hv
