/* Layout of istate_t, shared by the C++ record (which checks it) and the trap entry. */
#pragma once

#define ISTATE_OFFSET_TNPC 0x00
#define ISTATE_OFFSET_TPC 0x08
#define ISTATE_OFFSET_TSTATE 0x10
#define ISTATE_SIZE 0x18

/* TSTATE.PSTATE starts at bit 8: PRIV is TSTATE bit 10, IE bit 9, PEF bit 12. */
#define TSTATE_PSTATE_SHIFT 8
#define TSTATE_PRIV_BIT (1 << 10)
#define TSTATE_IE_BIT (1 << 9)
#define TSTATE_PEF_BIT (1 << 12)
#define TSTATE_CWP_MASK 0x1f
