// What a debugger's read of 4 KiB from a stopped task costs, in machine instructions (the
// machine's %tick counts one per instruction): the request, the kernel-box thread's copy out of
// the target and the copy into the debugger.
#include "debug.h"

#include <user/stdio.h>
#include <user/task.h>

using namespace dbg;

namespace {

inline uint64_t tick()
{
	uint64_t t;
	asm volatile("rd %%tick, %0" : "=r"(t));
	return t;
}

constexpr unsigned ROUNDS = 100;
uint64_t copy[MARKER_WORDS];

}  // namespace

int main()
{
	uint64_t target = task_get_id() + 1;
	uint64_t marker = take_hello();
	phone = ipc_connect_kbox(target);
	if (marker == 0 || phone < 0 || req(UDEBUG_M_BEGIN) != EOK) {
		printf("bench: no session with the target\n");
		return 1;
	}
	uint64_t best = ~0ull;
	for (int attempt = 0; attempt < 3; attempt++) {
		uint64_t t0 = tick();
		for (unsigned i = 0; i < ROUNDS; i++)
			(void) req(UDEBUG_M_MEM_READ, reinterpret_cast<uint64_t>(copy), marker,
			    sizeof(copy));
		uint64_t t = (tick() - t0) / ROUNDS;
		if (t < best)
			best = t;
	}
	printf("bench: debugger memory read of 4 KiB from a stopped task: %lu instructions\n",
	    best);
	(void) req(UDEBUG_M_END);
	printf("bench: done\n");
	return 0;
}
