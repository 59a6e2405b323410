// The first program of the RAM disk: greets on the console with its task id and arguments.
#include <srv/client.h>
#include <user/start.h>
#include <user/task.h>

int main()
{
	console_printf("Hello from task %lu!\n", task_get_id());
	for (int i = 1; i < program_argc(); i++)
		console_printf("  argument %d: %s\n", i, program_argv()[i]);
	return 0;
}
