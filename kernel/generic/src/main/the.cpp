// The per-thread record at the base of each kernel stack.
#include <the.h>

void the_initialize(the_t *the)
{
	the->preemption_disabled = 0;
	the->thread = nullptr;
	the->task = nullptr;
	the->cpu = nullptr;
	the->as = nullptr;
}
