// A debugged target with two threads that sleep in a loop of system calls; it tells the first
// init task where its marker lies, and says when it is done.
#include "dtarget.h"

#include <user/ipc.h>
#include <user/stdio.h>
#include <user/task.h>
#include <user/thread.h>

uint64_t marker[MARKER_WORDS];

static void sleeper(void *)
{
	for (int i = 0; i < 4000; i++)
		thread_usleep(DTARGET_SLEEP_US);
}

int main()
{
#ifdef DTARGET_NAME
	// An impostor: the name of a program of the RAM disk, with other text.
	(void) task_set_name(DTARGET_NAME);
#endif
	for (unsigned i = 0; i < MARKER_WORDS; i++)
		marker[i] = marker_word(i);
	ipc_data_t answer;
	long rc =
	    ipc_call_sync(0, DTARGET_HELLO, reinterpret_cast<uint64_t>(marker), 0, 0, &answer);
	uint64_t tid;
	long trc = thread_create(sleeper, nullptr, "sleeper", &tid);
	printf("dtarget: task %lu ready (%ld %ld)\n", task_get_id(), rc, trc);
	for (int i = 0; i < 4000; i++)
		thread_usleep(DTARGET_SLEEP_US);
	printf("dtarget: done\n");
	return 0;
}
