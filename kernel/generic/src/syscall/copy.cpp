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

// The same for at most 64 bytes, in fewer steps: below the hole, or above it without wrapping.
static bool uspace_words_ok(uintptr_t addr, size_t size)
{
	if (addr <= VA_HOLE_START - size)
		return true;
	return addr >= VA_HOLE_END && addr <= UINTPTR_MAX - size + 1;
}

static bool words_aligned(const void *a, const void *b)
{
	return ((reinterpret_cast<uintptr_t>(a) | reinterpret_cast<uintptr_t>(b)) & 7) == 0;
}

int copy_words_from_uspace(void *dst, const void *uspace_src, size_t size)
{
	if (size != 48 || !words_aligned(dst, uspace_src))
		return copy_from_uspace(dst, uspace_src, size);
	if (!uspace_words_ok(reinterpret_cast<uintptr_t>(uspace_src), size))
		return EPERM;
	thread_t *thread = THREAD;
	ASSERT(!thread->in_copy_from_uspace);
	ipl_t ipl = interrupts_disable();
	thread->in_copy_from_uspace = true;
	int ok = memcpy_from_uspace_48(dst, uspace_src);
	thread->in_copy_from_uspace = false;
	interrupts_restore(ipl);
	return ok ? EOK : EPERM;
}

int copy_words_to_uspace(void *uspace_dst, const void *src, size_t size)
{
	if ((size != 48 && size != 64) || !words_aligned(uspace_dst, src))
		return copy_to_uspace(uspace_dst, src, size);
	if (!uspace_words_ok(reinterpret_cast<uintptr_t>(uspace_dst), size))
		return EPERM;
	thread_t *thread = THREAD;
	ASSERT(!thread->in_copy_to_uspace);
	ipl_t ipl = interrupts_disable();
	thread->in_copy_to_uspace = true;
	int ok = size == 64 ? memcpy_to_uspace_64(uspace_dst, src)
	                    : memcpy_to_uspace_48(uspace_dst, src);
	thread->in_copy_to_uspace = false;
	interrupts_restore(ipl);
	return ok ? EOK : EPERM;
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
