// The task the killer kills: it sleeps in small steps and would say so if it ever got through.
#include <user/stdio.h>
#include <user/task.h>
#include <user/thread.h>

int main()
{
	printf("victim: task %lu waiting\n", task_get_id());
	for (int i = 0; i < 1000; i++)
		thread_usleep(1000);
	printf("victim: still alive\n");
	return 0;
}
