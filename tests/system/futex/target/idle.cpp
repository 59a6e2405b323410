// A task that only sleeps: company for the benchmark's task count.
#include <user/synch.h>

int main()
{
	volatile uint64_t never = 0;
	futex_sleep(&never);
	return 0;
}
