/* Layout of istate_t, shared by the C++ record (which checks it) and the trap entry. */
#pragma once

#define ISTATE_OFFSET_TNPC 0x00
#define ISTATE_OFFSET_TPC 0x08
#define ISTATE_OFFSET_TSTATE 0x10
#define ISTATE_SIZE 0x18

/* The TSTATE fields the entry code and istate_from_uspace read. */
#include <arch/regdef.h>
