// Platform hooks around a thread switch, inline in the scheduler: the scratchpad registers
// through which a trap from user mode finds the thread's kernel stack and its register-window
// buffer. Kernel threads need nothing.
#pragma once

#include <proc/thread.h>
#include <arch/asi.h>
#include <arch/stack.h>
#include <arch/trap_frame.h>

[[gnu::always_inline]] static inline void scratchpad_write(uint64_t index, uint64_t value)
{
	asm volatile("stxa %0, [%1] %2" : : "r"(value), "r"(index), "i"(ASI_SCRATCHPAD) : "memory");
}

[[gnu::always_inline]] static inline uint64_t scratchpad_read(uint64_t index)
{
	uint64_t value;
	asm volatile("ldxa [%1] %2, %0" : "=r"(value) : "r"(index), "i"(ASI_SCRATCHPAD));
	return value;
}

[[gnu::always_inline]] static inline void before_task_runs_arch()
{
}

[[gnu::always_inline]] static inline void before_thread_runs_arch(thread_t *thread)
{
	if (!(thread->flags & THREAD_FLAG_USPACE))
		return;
	// A trap from user mode starts at the top of the kernel stack; istate_get relies on where.
	uint64_t sp = thread->kstack + STACK_SIZE - STACK_BIAS - KSTACK_TOP_GAP;
	scratchpad_write(SCRATCHPAD_KSTACK, sp);
	scratchpad_write(SCRATCHPAD_WBUF, thread->arch.uspace_window_buffer);
}

[[gnu::always_inline]] static inline void after_thread_ran_arch(thread_t *thread)
{
	if (!(thread->flags & THREAD_FLAG_USPACE))
		return;
	// The user windows still in the processor (a thread preempted in user mode leaves them
	// there) spill into this thread's buffer now, before the next thread's buffer is installed;
	// the switch's own flush comes too late for them. The trap path moves the fill position;
	// keep it with the thread.
	asm volatile("flushw" ::: "memory");
	thread->arch.uspace_window_buffer = scratchpad_read(SCRATCHPAD_WBUF);
}
