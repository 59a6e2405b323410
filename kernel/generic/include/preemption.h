// Preemption control: a nesting count in THE. Both halves are inline and leaf on the fast path:
// they sit inside every lock operation of the switch and the wait queues.
#pragma once

#include <the.h>
#include <arch/barrier.h>

// The report of an enable without its disable; out of line so that callers stay leaf.
[[noreturn, gnu::cold, gnu::noinline]] void preemption_enable_unbalanced();

static inline void preemption_disable()
{
	THE->preemption_disabled++;
	memory_barrier();
}

static inline void preemption_enable()
{
	the_t *the = THE;
	if (__builtin_expect(the->preemption_disabled == 0, 0))
		preemption_enable_unbalanced();
	memory_barrier();
	the->preemption_disabled--;
}
