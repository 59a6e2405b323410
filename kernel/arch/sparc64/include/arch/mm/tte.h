/* The sun4v TTE data word: what a TLB, a TSB entry and the mapping calls carry. */
#pragma once

#include <arch/abi_num.h>

/*
 * 63 V, 62 NFO, 61:56 software, 55:13 RA, 12 IE, 11 E, 10 CP, 9 CV, 8 P, 7 X, 6 W, 5:4 software,
 * 3:0 SZ. W to E (bits 6 to 11) and SZ fit a 13-bit immediate, so assembly ORs them in directly.
 */
#define TTE_V_SHIFT 63
#define TTE_NFO_SHIFT 62
#define TTE_V (ABI_U64(1) << TTE_V_SHIFT)
#define TTE_NFO (ABI_U64(1) << TTE_NFO_SHIFT)
#define TTE_RA_SHIFT 13
#define TTE_RA_BITS 43 /* 55:13 */
#define TTE_RA_MASK (((ABI_U64(1) << TTE_RA_BITS) - 1) << TTE_RA_SHIFT)
#define TTE_IE 0x1000 /* invert endianness */
#define TTE_E 0x800   /* side effect (I/O) */
#define TTE_CP 0x400  /* cacheable, physically indexed */
#define TTE_CV 0x200  /* cacheable, virtually indexed */
#define TTE_P 0x100   /* privileged */
#define TTE_X 0x080   /* executable */
#define TTE_W 0x040   /* writable */
#define TTE_SZ_MASK 0xf

/* Page size codes: size = 8 KiB << (3 * code). */
#define TTE_SZ_8K 0
#define TTE_SZ_64K 1
#define TTE_SZ_512K 2
#define TTE_SZ_4M 3
#define TTE_SZ_32M 4
#define TTE_SZ_256M 5
#define TTE_SZ_2G 6
#define TTE_SZ_16G 7
#define TTE_PAGE_SHIFT(sz) (13 + 3 * (sz))
