// Costs in machine instructions (the tick counter advances once per instruction): an
// uncontended runtime mutex lock and unlock, a futex wake-up and sleep between two threads, and
// reading system.tasks with eight tasks in the system.
#include <user/stdio.h>
#include <user/synch.h>
#include <user/sysinfo.h>
#include <user/thread.h>
#include <abi/stats.h>

namespace {

inline uint64_t tick()
{
	uint64_t t;
	asm volatile("rd %%tick, %0" : "=r"(t));
	return t & ~(uint64_t{1} << 63);
}

constexpr unsigned LOOPS = 2000;
constexpr unsigned ROUNDS = 500;

mutex_t mtx;
volatile uint64_t ping, pong;
semaphore_t ponger_done;

void ponger(void *)
{
	for (unsigned i = 0; i < ROUNDS + 1; i++) {
		futex_sleep(&ping);
		futex_wakeup(&pong);
	}
	semaphore_up(&ponger_done);
}

uint8_t buf[8 * sizeof(stats_task_t)];

}  // namespace

int main()
{
	uint64_t t0 = tick();
	for (unsigned i = 0; i < LOOPS; i++)
		asm volatile("" ::: "memory");
	uint64_t empty = tick() - t0;
	t0 = tick();
	for (unsigned i = 0; i < LOOPS; i++) {
		mutex_lock(&mtx);
		mutex_unlock(&mtx);
		asm volatile("" ::: "memory");
	}
	uint64_t locked = tick() - t0;
	printf("bench: runtime mutex lock+unlock, uncontended: %lu instructions\n",
	    (locked - empty) / LOOPS);

	// Two threads hand a token back and forth: each round is two wake-ups and two sleeps that
	// block, with the switches between them.
	semaphore_initialize(&ponger_done, 0);
	thread_create(ponger, nullptr, "ponger", nullptr);
	futex_wakeup(&ping);
	futex_sleep(&pong);  // the first round starts both threads
	t0 = tick();
	for (unsigned i = 0; i < ROUNDS; i++) {
		futex_wakeup(&ping);
		futex_sleep(&pong);
	}
	uint64_t rounds = tick() - t0;
	semaphore_down(&ponger_done);
	printf("bench: futex wake-up + sleep pair between two threads: %lu instructions\n",
	    rounds / ROUNDS / 2);

	// The other tasks of the image are asleep by now.
	thread_usleep(100000);
	uint64_t size = 0, copied = 0;
	sysinfo_get_data_size("system.tasks", &size);
	t0 = tick();
	for (unsigned i = 0; i < 100; i++)
		sysinfo_get_data("system.tasks", buf, sizeof(buf), &copied);
	uint64_t get = tick() - t0;
	printf("bench: sys_sysinfo_get_data of system.tasks with %lu tasks: %lu instructions\n",
	    size / sizeof(stats_task_t), get / 100);
	printf("bench: done\n");
	return 0;
}
