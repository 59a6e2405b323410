/* Address space identifiers used by the kernel. */
#pragma once

#define ASI_AIUP 0x10
#define ASI_AIUS 0x11
#define ASI_REAL 0x14
#define ASI_SCRATCHPAD 0x20
#define ASI_MMU 0x21
#define ASI_QUEUE 0x25

/* Scratchpad registers. */
#define SCRATCHPAD_MMU_FSA 0x00   /* real address of this processor's MMU fault status area */
#define SCRATCHPAD_KSTACK 0x10    /* kernel stack pointer of the running user thread */
#define SCRATCHPAD_WBUF 0x18      /* fill position in its register-window buffer */

/* Context registers in ASI_MMU. */
#define VA_PRIMARY_CONTEXT_REG 0x8
#define VA_SECONDARY_CONTEXT_REG 0x10
