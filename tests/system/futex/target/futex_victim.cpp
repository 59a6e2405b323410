// Two threads asleep on futexes that nobody wakes; the task is killed from outside.
#include "utest.h"

#include <user/synch.h>
#include <user/thread.h>
#include <user/task.h>

namespace {

volatile uint64_t never_a, never_b;

void sleeper(void *)
{
	futex_sleep(&never_b);
	printf("futex_victim: back in user space\n");
}

}  // namespace

int main()
{
	thread_create(sleeper, nullptr, "sleeper", nullptr);
	printf("futex_victim: task %lu asleep\n", task_get_id());
	futex_sleep(&never_a);
	printf("futex_victim: back in user space\n");
	return 0;
}
