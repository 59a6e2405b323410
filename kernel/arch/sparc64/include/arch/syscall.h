// The platform's own system calls that need no code of their own.
#pragma once

#include <typedefs.h>

// User space keeps its thread pointer in %g7 itself; the kernel has nothing to set. Inline, so
// that its table entry is only a return.
inline sysarg_t sys_tls_set(uintptr_t addr)
{
	return addr;
}
