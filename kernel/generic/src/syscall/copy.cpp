// User copies: the platform primitive runs with the thread's copy flag set, so that a fault on a
// bad user address resumes at the primitive's failure exit.
#include <abi/errno.h>
#include <arch/asm.h>
#include <arch/istate.h>
#include <debug.h>
#include <mm/as.h>
#include <proc/thread.h>
#include <syscall/copy.h>
#include <the.h>

// A user range: it must not wrap, nor touch the hole of unimplemented addresses.
static bool uspace_range_ok(uintptr_t addr, size_t size)
{
	uintptr_t last = addr + size - 1;
	if (last < addr)
		return false;
	return last < VA_HOLE_START || addr >= VA_HOLE_END;
}

int copy_from_uspace(void *dst, const void *uspace_src, size_t size)
{
	ASSERT(THREAD);
	ASSERT(!THREAD->in_copy_from_uspace);
	if (size == 0)
		return EOK;
	if (!uspace_range_ok(reinterpret_cast<uintptr_t>(uspace_src), size))
		return EPERM;

	ipl_t ipl = interrupts_disable();
	THREAD->in_copy_from_uspace = true;
	void *rc = memcpy_from_uspace(dst, uspace_src, size);
	THREAD->in_copy_from_uspace = false;
	interrupts_restore(ipl);
	return rc ? EOK : EPERM;
}

int copy_to_uspace(void *uspace_dst, const void *src, size_t size)
{
	ASSERT(THREAD);
	ASSERT(!THREAD->in_copy_to_uspace);
	if (size == 0)
		return EOK;
	if (!uspace_range_ok(reinterpret_cast<uintptr_t>(uspace_dst), size))
		return EPERM;

	ipl_t ipl = interrupts_disable();
	THREAD->in_copy_to_uspace = true;
	void *rc = memcpy_to_uspace(uspace_dst, src, size);
	THREAD->in_copy_to_uspace = false;
	interrupts_restore(ipl);
	return rc ? EOK : EPERM;
}

bool copy_failover(istate_t *istate)
{
	if (!THREAD)
		return false;
	if (THREAD->in_copy_from_uspace) {
		THREAD->in_copy_from_uspace = false;
		istate_set_retaddr(istate,
		    reinterpret_cast<uintptr_t>(memcpy_from_uspace_failover_address));
		return true;
	}
	if (THREAD->in_copy_to_uspace) {
		THREAD->in_copy_to_uspace = false;
		istate_set_retaddr(istate,
		    reinterpret_cast<uintptr_t>(memcpy_to_uspace_failover_address));
		return true;
	}
	return false;
}
