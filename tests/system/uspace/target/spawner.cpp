// Spawns the registered program loader twice; each spawned task loads the image anew.
#include "utest.h"

#include <user/string.h>
#include <user/syscall.h>
#include <user/thread.h>

using namespace utest;

int main()
{
	program = "spawner";
	static const char name[] = "spawned-loader";
	EXPECT_EQ(static_cast<long>(__syscall_program_spawn_loader(sysarg(name), strlen(name))),
	    EOK);
	thread_usleep(20000);
	EXPECT_EQ(static_cast<long>(__syscall_program_spawn_loader(sysarg(name), strlen(name))),
	    EOK);
	thread_usleep(20000);
	const uintptr_t bad[] = {UNMAPPED, KERNEL, HOLE};
	for (uintptr_t p : bad)
		EXPECT_EQ(static_cast<long>(__syscall_program_spawn_loader(p, 6)), EPERM);
	return summary();
}
