// Costs of the system-call door in machine instructions (the machine's %tick counts one per
// instruction): each figure is a loop of calls less the same loop without them.
#include <user/malloc.h>
#include <user/stdio.h>
#include <user/string.h>
#include <user/syscall.h>
#include <user/thread.h>
#include <abi/uarg.h>

namespace {

inline uint64_t tick()
{
	uint64_t t;
	asm volatile("rd %%tick, %0" : "=r"(t));
	return t;
}

constexpr unsigned ROUNDS = 200;

template <typename F>
uint64_t cost(F body)
{
	// The empty loop first, so that only the body's instructions remain; the best of three
	// like the body, since a clock tick that preempts it would inflate it past the body's.
	uint64_t empty = ~0ull;
	uint64_t t0;
	for (int attempt = 0; attempt < 3; attempt++) {
		t0 = tick();
		for (unsigned i = 0; i < ROUNDS; i++)
			asm volatile("" : : : "memory");
		uint64_t t = tick() - t0;
		if (t < empty)
			empty = t;
	}
	uint64_t best = ~0ull;
	for (int attempt = 0; attempt < 3; attempt++) {
		t0 = tick();
		for (unsigned i = 0; i < ROUNDS; i++) {
			body();
			asm volatile("" : : : "memory");
		}
		uint64_t t = tick() - t0;
		if (t < best)
			best = t;
	}
	return (best - empty) / ROUNDS;
}

// A chain of threads: each creates the next and exits, so the processor always has the next one
// ready and never waits. Stacks and start records are prepared (and touched) beforehand.
constexpr unsigned CHAIN = 64;
alignas(16) uint8_t stacks[CHAIN][USTACK_SIZE];
uspace_arg_t records[CHAIN];
volatile uint64_t chain_end = 0;

extern "C" [[noreturn]] void chain_link(uint64_t i)
{
	if (i + 1 < CHAIN)
		__syscall_thread_create(sysarg(&records[i + 1]), sysarg("chain"), 5, 0);
	else
		chain_end = tick();
	__syscall_thread_exit(0);
	__builtin_unreachable();
}

uint64_t thread_chain()
{
	memset(stacks, 0, sizeof(stacks));
	for (unsigned i = 0; i < CHAIN; i++) {
		records[i].entry = reinterpret_cast<uintptr_t>(&chain_link);
		records[i].stack = reinterpret_cast<uintptr_t>(stacks[i]);
		records[i].user_arg = i;
	}
	uint64_t t0 = tick();
	__syscall_thread_create(sysarg(&records[0]), sysarg("chain"), 5, 0);
	while (chain_end == 0)
		__syscall_thread_usleep(1000);
	return (chain_end - t0) / CHAIN;
}

}  // namespace

int main()
{
	printf("bench: null system call: %lu instructions (sys_tls_set, trap to return)\n",
	    cost([] { __syscall_tls_set(1); }));
	printf("bench: sys_task_get_id: %lu instructions\n", cost([] { __syscall_task_get_id(); }));

	// sys_klog copies its text in and prints it up to the first NUL: an empty text prints
	// nothing.
	char *text = static_cast<char *>(calloc(8192, 1));
	uint64_t small = cost([&] { __syscall_klog(1, sysarg(text), 8); });
	uint64_t large = cost([&] { __syscall_klog(1, sysarg(text), 8192); });
	printf("bench: sys_klog with an 8-byte copy_from_uspace: %lu instructions\n", small);
	printf("bench: sys_klog with an 8 KiB copy_from_uspace: %lu instructions\n", large);
	free(text);

	printf(
	    "bench: user thread create and exit: %lu instructions (with the switch to the next)\n",
	    thread_chain());
	printf("bench: done\n");
	return 0;
}
