// Preemption control: the cold half of the inline counters in preemption.h.
#include <preemption.h>
#include <panic.h>

// Reports the failed check of preemption_enable as that function's own assertion would.
void preemption_enable_unbalanced(const char *, const char *)
{
	unsigned line = __LINE__;  // ASSERT(PREEMPTION_DISABLED)
	panic_assert("%s() at %s:%u:\n%s", "preemption_enable", __FILE__, line,
	    "PREEMPTION_DISABLED");
}
