/* Processor state registers of SPARC V9 / sun4v: PSTATE, TSTATE, FPRS, WSTATE. */
#pragma once

/* PSTATE. */
#define PSTATE_IE 0x002   /* interrupts enabled */
#define PSTATE_PRIV 0x004 /* privileged mode */
#define PSTATE_AM 0x008   /* 32-bit address masking */
#define PSTATE_PEF 0x010  /* floating point enabled */
#define PSTATE_MM 0x0c0   /* memory model (two bits) */
#define PSTATE_TLE 0x100  /* little-endian data at TL > 0 */
#define PSTATE_CLE 0x200  /* little-endian data */
#define PSTATE_TCT 0x1000 /* trap on control transfer */
/* The bits sun4v lets a guest write; the others read as zero. */
#define PSTATE_WRITABLE \
	(PSTATE_IE | PSTATE_PRIV | PSTATE_AM | PSTATE_PEF | PSTATE_MM | PSTATE_TLE | PSTATE_CLE | \
	    PSTATE_TCT)
#define PSTATE_MASK 0x1fff

/* TSTATE[n]: GL 42:40, CCR 39:32, ASI 31:24, PSTATE 20:8, CWP 4:0. */
#define TSTATE_GL_SHIFT 40
#define TSTATE_CCR_SHIFT 32
#define TSTATE_ASI_SHIFT 24
#define TSTATE_PSTATE_SHIFT 8
#define TSTATE_CWP_MASK 0x1f
/* PSTATE bits as they sit in TSTATE. */
#define TSTATE_IE_BIT (PSTATE_IE << TSTATE_PSTATE_SHIFT)
#define TSTATE_PRIV_BIT (PSTATE_PRIV << TSTATE_PSTATE_SHIFT)
#define TSTATE_PEF_BIT (PSTATE_PEF << TSTATE_PSTATE_SHIFT)

/* FPRS. */
#define FPRS_DL 0x1  /* lower half of the FP registers dirty */
#define FPRS_DU 0x2  /* upper half dirty */
#define FPRS_FEF 0x4 /* floating point enabled */

/* WSTATE: the normal and other spill/fill vector numbers (0 to 7). */
#define WSTATE_NORMAL_MASK 0x07
#define WSTATE_OTHER_SHIFT 3
