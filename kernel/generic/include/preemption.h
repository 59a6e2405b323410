// Preemption control: a nesting count in THE. Both halves are inline and leaf on the fast path:
// they sit inside every lock operation of the switch and the wait queues.
#pragma once

#include <the.h>
#include <arch/barrier.h>

// The report of an enable without its disable; reached so that callers stay leaf.
extern "C" [[noreturn, gnu::cold]] void preemption_enable_unbalanced(const char *, const char *);

[[gnu::always_inline]] static inline void preemption_disable()
{
	THE->preemption_disabled++;
	memory_barrier();
}

[[gnu::always_inline]] static inline void preemption_enable()
{
	// Read once: the barrier would make the compiler read it again for the decrement. Nothing
	// else changes it meanwhile (an interrupt handler on this stack gives back what it takes).
	the_t *the = THE;
	uint64_t count = the->preemption_disabled;
	if (__builtin_expect(count == 0, 0))
		noreturn_call_from_leaf(preemption_enable_unbalanced, nullptr, nullptr);
	memory_barrier();
	the->preemption_disabled = count - 1;
}
