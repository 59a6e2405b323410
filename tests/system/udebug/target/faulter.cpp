// A task that faults after FAULT_DELAY_US: its thread is parked for the fault watcher.
#include <stdint.h>
#include <user/stdio.h>
#include <user/thread.h>

int main()
{
	thread_usleep(FAULT_DELAY_US);
	printf("faulter: faulting\n");
	// An address the compiler cannot see through: no area lies at 8.
	volatile uintptr_t where = 8;
	*reinterpret_cast<volatile int *>(where) = 1;
	printf("faulter: survived\n");
	return 0;
}
