// Preemption control: a nesting count that travels with the kernel stack.
#include <preemption.h>
#include <the.h>
#include <debug.h>
#include <arch/barrier.h>

void preemption_disable()
{
	THE->preemption_disabled++;
	memory_barrier();
}

void preemption_enable()
{
	ASSERT(PREEMPTION_DISABLED);
	memory_barrier();
	THE->preemption_disabled--;
}
