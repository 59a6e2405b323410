// Atomic counters: every operation's result and the value it leaves.
#include <atomic.h>
#include <test.h>

const char *test_atomic1()
{
	atomic_t a;

	atomic_set(&a, 10);
	if (atomic_get(&a) != 10)
		return "Failed atomic_set()/atomic_get()";
	if (atomic_postinc(&a) != 10 || atomic_get(&a) != 11)
		return "Failed atomic_postinc()";
	if (atomic_postdec(&a) != 11 || atomic_get(&a) != 10)
		return "Failed atomic_postdec()";
	if (atomic_preinc(&a) != 11 || atomic_get(&a) != 11)
		return "Failed atomic_preinc()";
	if (atomic_predec(&a) != 10 || atomic_get(&a) != 10)
		return "Failed atomic_predec()";

	atomic_set(&a, 0);
	if (atomic_predec(&a) != static_cast<atomic_count_t>(-1))
		return "Failed atomic_predec() below zero";

	atomic_set(&a, 0);
	if (test_and_set(&a) != 0 || atomic_get(&a) != 1)
		return "Failed test_and_set() on a clear flag";
	if (test_and_set(&a) != 1 || atomic_get(&a) != 1)
		return "Failed test_and_set() on a set flag";

	// Carries across the 32-bit boundary.
	atomic_set(&a, 0xffffffffu);
	atomic_inc(&a);
	if (atomic_get(&a) != 0x100000000u)
		return "Failed atomic_inc() across 32 bits";
	return nullptr;
}
