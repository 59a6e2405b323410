// The panic report that every fatal error and failed assertion ends in.
#include <panic.h>
#include <arch/asm.h>

void panic_common(panic_category_t, istate_t *, int, uintptr_t, const char *, ...)
{
	interrupts_disable();
	cpu_halt();
}
