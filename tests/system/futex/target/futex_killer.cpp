// Kills the task loaded just before it while its threads sleep on futexes; waits until it is gone.
#include "utest.h"

#include <user/stdio.h>
#include <user/sysinfo.h>
#include <user/task.h>
#include <user/thread.h>

using namespace utest;

int main()
{
	program = "futex_killer";
	uint64_t victim = task_get_id() - 1;
	thread_usleep(50000);
	EXPECT_EQ(task_kill(victim), EOK);
	long rc = EOK;
	for (int i = 0; i < 500 && rc == EOK; i++) {
		thread_usleep(1000);
		rc = task_kill(victim);
	}
	EXPECT_EQ(rc, ENOENT);
	// Its statistics went with it.
	char path[64];
	snprintf(path, sizeof(path), "system.tasks.%lu", victim);
	EXPECT_EQ(sysinfo_get_tag(path), SYSINFO_TAG_UNDEFINED);
	return summary();
}
