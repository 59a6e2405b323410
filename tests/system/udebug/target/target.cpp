// A task for debuggers to attach to: it sleeps in small steps until it is killed.
#include <user/stdio.h>
#include <user/task.h>
#include <user/thread.h>

int main()
{
	printf("target: task %lu ready\n", task_get_id());
	for (int i = 0; i < 3000; i++)
		thread_usleep(10'000);
	printf("target: done\n");
	return 0;
}
