// A target that creates a thread once its debugger answers its hello: the creation is the
// debugger's thread-begin event, the new thread's end its thread-end event.
#include "dtarget.h"

#include <user/ipc.h>
#include <user/stdio.h>
#include <user/thread.h>

static void child(void *)
{
	thread_usleep(DTARGET_SLEEP_US);
}

int main()
{
	ipc_data_t answer;
	(void) ipc_call_sync(0, DTARGET_HELLO, 0, 0, 0, &answer);
	uint64_t tid;
	long rc = thread_create(child, nullptr, "child", &tid);
	thread_usleep(50'000);
	printf("spawner: done (%ld)\n", rc);
	return 0;
}
