/* Address space identifiers: the numbers the kernel uses and the machine implements. */
#pragma once

/* Nucleus context. */
#define ASI_NUCLEUS 0x04
#define ASI_NUCLEUS_LITTLE 0x0c

/* As if user, primary and secondary context (_L: little-endian). */
#define ASI_AIUP 0x10
#define ASI_AIUS 0x11
#define ASI_AIUP_L 0x18
#define ASI_AIUS_L 0x19

/* Real addresses, untranslated. */
#define ASI_REAL 0x14
#define ASI_REAL_IO 0x15
#define ASI_REAL_L 0x1c
#define ASI_REAL_IO_L 0x1d

/* 64-byte block transfers as if user. */
#define ASI_BLK_AIUP 0x16
#define ASI_BLK_AIUS 0x17
#define ASI_BLK_AIUP_L 0x1e
#define ASI_BLK_AIUS_L 0x1f

/* Processor registers. */
#define ASI_SCRATCHPAD 0x20
#define ASI_MMU 0x21
#define ASI_QUEUE 0x25

/* 16-byte twin loads (LDTWA). */
#define ASI_TWINX_AIUP 0x22
#define ASI_TWINX_AIUS 0x23
#define ASI_QUAD_LDD_NUCLEUS 0x24
#define ASI_TWINX_REAL 0x26
#define ASI_TWINX_NUCLEUS 0x27
#define ASI_TWINX_AIUP_L 0x2a
#define ASI_TWINX_AIUS_L 0x2b
#define ASI_QUAD_LDD_NUCLEUS_L 0x2c
#define ASI_TWINX_REAL_L 0x2e
#define ASI_TWINX_NUCLEUS_L 0x2f

/* Unrestricted: the current primary and secondary contexts. */
#define ASI_PRIMARY 0x80
#define ASI_SECONDARY 0x81
#define ASI_PRIMARY_NOFAULT 0x82
#define ASI_SECONDARY_NOFAULT 0x83
#define ASI_PRIMARY_LITTLE 0x88
#define ASI_SECONDARY_LITTLE 0x89
#define ASI_PRIMARY_NOFAULT_LITTLE 0x8a
#define ASI_SECONDARY_NOFAULT_LITTLE 0x8b

/* Block transfers and twin loads in the primary and secondary contexts. */
#define ASI_BLK_COMMIT_P 0xe0
#define ASI_BLK_COMMIT_S 0xe1
#define ASI_TWINX_P 0xe2
#define ASI_TWINX_S 0xe3
#define ASI_TWINX_PL 0xea
#define ASI_TWINX_SL 0xeb
#define ASI_BLK_P 0xf0
#define ASI_BLK_S 0xf1
#define ASI_BLK_PL 0xf8
#define ASI_BLK_SL 0xf9

/* Scratchpad registers. */
#define SCRATCHPAD_MMU_FSA 0x00 /* real address of this processor's MMU fault status area */
#define SCRATCHPAD_KSTACK 0x10  /* kernel stack pointer of the running user thread */
#define SCRATCHPAD_WBUF 0x18    /* fill position in its register-window buffer */

/* Context registers in ASI_MMU; the second pair are aliases of the first. */
#define VA_PRIMARY_CONTEXT_REG 0x8
#define VA_SECONDARY_CONTEXT_REG 0x10
#define VA_PRIMARY_CONTEXT_1_REG 0x108
#define VA_SECONDARY_CONTEXT_1_REG 0x110
