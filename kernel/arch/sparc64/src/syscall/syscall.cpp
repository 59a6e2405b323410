// The platform's own system calls: thread-local storage and code coherence.
#include <syscall/syscall.h>
#include <abi/as.h>
#include <abi/errno.h>

sysarg_t sys_tls_set(uintptr_t addr)
{
	// User space keeps its thread pointer in %g7 itself; the kernel has nothing to set.
	return addr;
}

sysarg_t sys_smc_coherence(uintptr_t addr, size_t size)
{
	// Instruction fetches see stores on this processor; only a range over the first page is
	// refused, also one that wraps around into it.
	uintptr_t end = addr + size;
	bool wraps = end < addr && end != 0;
	if (addr < USPACE_PAGE_SIZE || wraps)
		return static_cast<sysarg_t>(EINVAL);
	return EOK;
}
