// Stands in for the program loader: its image names an interpreter, so the kernel keeps it for
// spawning instead of starting it. Each spawned copy says which task it is.
#include <user/stdio.h>
#include <user/task.h>

__attribute__((section(".interp"), used)) static const char interp[] = "/loader";

int main()
{
	printf("loader: running as task %lu\n", task_get_id());
	return 0;
}
