// The platform's own system calls: thread-local storage and code coherence.
#include <syscall/syscall.h>
#include <abi/as.h>
#include <abi/errno.h>
#include <proc/task.h>
#include <proc/thread.h>
#include <the.h>
#include <arch/syscall_entry.h>

// The system-call entry reads these fields from assembly.
static_assert(SYSCALL_TABLE_ENTRIES == SYSCALL_COUNT);
static_assert(__builtin_offsetof(the_t, thread) == THE_OFFSET_THREAD);
static_assert(__builtin_offsetof(the_t, task) == THE_OFFSET_TASK);
static_assert(__builtin_offsetof(thread_t, interrupted) == THREAD_OFFSET_INTERRUPTED);
static_assert(sizeof(thread_t::interrupted) == 1);
static_assert(__builtin_offsetof(thread_t, ucycles) == THREAD_OFFSET_UCYCLES);
static_assert(__builtin_offsetof(thread_t, kcycles) == THREAD_OFFSET_KCYCLES);
static_assert(__builtin_offsetof(thread_t, last_cycle) == THREAD_OFFSET_LAST_CYCLE);
static_assert(__builtin_offsetof(thread_t, udebug.uspace_state) == THREAD_OFFSET_USPACE_STATE);
static_assert(__builtin_offsetof(task_t, udebug.dt_state) == TASK_OFFSET_UDEBUG_STATE);
static_assert(sizeof(udebug_task_t::dt_state) == 4);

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
