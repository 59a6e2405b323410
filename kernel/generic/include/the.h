// THE: the per-thread record at the base of every kernel stack, and its accessors.
#pragma once

#include <typedefs.h>
#include <arch/asm.h>

struct thread_t;
struct task_t;
struct cpu_t;
struct as_t;

struct the_t {
	uint64_t preemption_disabled;  // nesting count of preemption-disabling sections
	thread_t *thread;              // current thread, or null
	task_t *task;                  // current task, or null
	cpu_t *cpu;                    // current processor record, or null before cpu_init
	as_t *as;                      // current address space, or null
};

static_assert(__builtin_offsetof(the_t, preemption_disabled) == 0);
static_assert(__builtin_offsetof(the_t, thread) == 8);
static_assert(__builtin_offsetof(the_t, task) == 16);
static_assert(__builtin_offsetof(the_t, cpu) == 24);
static_assert(__builtin_offsetof(the_t, as) == 32);
static_assert(sizeof(the_t) == 40);

#define THE (reinterpret_cast<the_t *>(the_base()))

#define THREAD THE->thread
#define TASK THE->task
#define CPU THE->cpu
#define AS THE->as
#define PREEMPTION_DISABLED (THE->preemption_disabled != 0)

void the_initialize(the_t *the);
// Inline: every switch copies the record onto the next thread's stack.
inline void the_copy(the_t *src, the_t *dst)
{
	*dst = *src;
}
