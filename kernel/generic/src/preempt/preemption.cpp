// Preemption control: the cold half of the inline counters in preemption.h.
#include <preemption.h>
#include <panic.h>

// Reports the failed check of preemption_enable as that function's own assertion would.
void preemption_enable_unbalanced(const char *, const char *)
{
	panic_assert("%s() at %s:%u:\n%s", "preemption_enable", __FILE__, __LINE__, "PREEMPTION_DISABLED");  // ASSERT(PREEMPTION_DISABLED)
}
