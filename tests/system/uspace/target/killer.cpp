// Kills the victim, the init task loaded just before it, and waits until it is gone.
#include "utest.h"

#include <user/task.h>
#include <user/thread.h>

using namespace utest;

int main()
{
	program = "killer";
	uint64_t victim = task_get_id() - 1;
	// Let the victim start.
	thread_usleep(20000);
	EXPECT_EQ(task_kill(victim), EOK);
	// The task is gone once its thread has left; then there is nothing to kill.
	long rc = EOK;
	for (int i = 0; i < 200 && rc == EOK; i++) {
		thread_usleep(1000);
		rc = task_kill(victim);
	}
	EXPECT_EQ(rc, ENOENT);
	EXPECT_EQ(task_kill(task_get_id() + 1000), ENOENT);
	return summary();
}
