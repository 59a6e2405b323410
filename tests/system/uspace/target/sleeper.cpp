// A task that ends while another of its threads sleeps in the kernel: the sleeper never comes
// back to user space, and the task goes away once it wakes.
#include <user/stdio.h>
#include <user/task.h>
#include <user/thread.h>

namespace {

volatile bool asleep = false;

void sleep_long(void *)
{
	asleep = true;
	thread_usleep(2000000);
	printf("sleeper: back in user space after the task ended\n");
}

}  // namespace

int main()
{
	thread_create(sleep_long, nullptr, "long-sleep", nullptr);
	while (!asleep)
		thread_usleep(1000);
	thread_usleep(10000);
	printf("sleeper: ending the task while a thread sleeps\n");
	task_exit();
}
