// Probes the thread system tests call from the kernel console: the tick on which time-outs fire,
// and the load average under ready threads that never sleep.
#include <arch/asm.h>
#include <atomic.h>
#include <arch/cycle.h>
#include <preemption.h>
#include <synch/semaphore.h>
#include <synch/waitq.h>
#include <print.h>
#include <proc/thread.h>
#include <sysinfo/stats.h>
#include <the.h>
#include <time/clock.h>
#include <time/timeout.h>

namespace {

constexpr unsigned PROBES = 6;
const uint32_t probe_usec[PROBES] = {0, 5000, 10000, 25000, 30000, 100000};
timeout_t probe_timeouts[PROBES];
uint64_t probe_fired[PROBES];

// Clock ticks since boot, from the uptime record.
uint64_t ticks_now()
{
	return uptime->seconds1 * HZ + uptime->useconds / USEC_PER_TICK;
}

void probe_handler(void *arg)
{
	probe_fired[reinterpret_cast<uintptr_t>(arg)] = ticks_now();
}

atomic_t spin_stop;

void spinner(void *)
{
	while (atomic_get(&spin_stop) == 0)
		;
}

uint32_t print_load(const char *when)
{
	uint32_t load[LOAD_STEPS];
	stats_load_get(load);
	printf("load %s:", when);
	for (unsigned i = 0; i < LOAD_STEPS; i++)
		printf(" %u.%03u", load[i] >> LOAD_FIXED_SHIFT,
		    ((load[i] & (LOAD_FIXED_1 - 1)) * 1000) >> LOAD_FIXED_SHIFT);
	printf("\n");
	return load[0];
}

}  // namespace

// Arms the time-outs on one tick boundary and reports after how many ticks each fired.
extern "C" uint64_t threads_timeout_probe()
{
	// The console calls with interrupts disabled; the clock must tick here.
	ipl_t ipl = interrupts_enable();
	// Start right after a tick, so every time-out counts from the same one.
	uint64_t start = ticks_now();
	while (ticks_now() == start)
		;
	start = ticks_now();
	for (unsigned i = 0; i < PROBES; i++) {
		probe_fired[i] = 0;
		timeout_initialize(&probe_timeouts[i]);
		timeout_register(&probe_timeouts[i], probe_usec[i], probe_handler,
		    reinterpret_cast<void *>(static_cast<uintptr_t>(i)));
	}
	thread_usleep(200000);
	for (unsigned i = 0; i < PROBES; i++)
		printf("timeout %u us: tick %lu\n", probe_usec[i], probe_fired[i] - start);
	interrupts_restore(ipl);
	return 0;
}

// Timed sleeps that nobody ends: the only thread sleeps, so the processor waits for the clock in
// the middle of the switch, and each sleep must come back as its time-out, then as a wake-up that
// arrives first.
extern "C" uint64_t threads_timed_sleep_probe()
{
	ipl_t ipl = interrupts_enable();
	waitq_t wq;
	waitq_initialize(&wq);
	for (unsigned i = 0; i < 3; i++) {
		int rc = waitq_sleep_timeout(&wq, 20000, SYNCH_FLAGS_NONE);
		printf("timed sleep %u: %s\n", i,
		    rc == ESYNCH_TIMEOUT ? "timed out" : "woken otherwise");
	}
	waitq_wakeup(&wq, WAKEUP_FIRST);
	int rc = waitq_sleep_timeout(&wq, 20000, SYNCH_FLAGS_NONE);
	printf("stored wake-up: %s\n", rc == ESYNCH_OK_ATOMIC ? "taken" : "missed");
	interrupts_restore(ipl);
	return 0;
}

// Four threads that never sleep, for two load periods and a bit.
extern "C" uint64_t threads_load_probe()
{
	ipl_t ipl = interrupts_enable();
	thread_t *threads[4];
	atomic_set(&spin_stop, 0);
	uint32_t before = print_load("before");
	for (thread_t *&t : threads) {
		t = thread_create(spinner, nullptr, TASK, 0, "spinner", false);
		thread_ready(t);
	}
	thread_sleep(6);
	uint32_t mid = print_load("after 6 s");
	thread_sleep(5);
	uint32_t after = print_load("after 11 s");
	// Four more ready threads: each period moves the 1-minute average towards 4.
	printf("load rising: %s\n", (before < mid && mid < after) ? "yes" : "no");
	atomic_set(&spin_stop, 1);
	for (thread_t *t : threads) {
		thread_join(t);
		thread_detach(t);
	}
	interrupts_restore(ipl);
	return 0;
}

// Benchmarks, in machine instructions (the virtual clock counts one tick per instruction).
namespace {

constexpr unsigned BENCH_ROUNDS = 2000;
semaphore_t ping;
semaphore_t pong;

void ponger(void *)
{
	for (unsigned i = 0; i < BENCH_ROUNDS; i++) {
		semaphore_down(&ping);
		semaphore_up(&pong);
	}
}

}  // namespace

extern "C" uint64_t threads_bench_probe()
{
	ipl_t ipl = interrupts_enable();

	// Two threads ping-ponging: every round is two switches.
	semaphore_initialize(&ping, 0);
	semaphore_initialize(&pong, 0);
	thread_t *t = thread_create(ponger, nullptr, TASK, 0, "ponger", false);
	thread_ready(t);
	uint64_t start = get_cycle();
	for (unsigned i = 0; i < BENCH_ROUNDS; i++) {
		semaphore_up(&ping);
		semaphore_down(&pong);
	}
	uint64_t switches = get_cycle() - start;
	thread_join(t);
	thread_detach(t);
	printf("bench: thread switch over semaphores: %lu instructions\n",
	    switches / (2 * BENCH_ROUNDS));

	// A stored wake-up consumed by the next sleep.
	waitq_t wq;
	waitq_initialize(&wq);
	start = get_cycle();
	for (unsigned i = 0; i < BENCH_ROUNDS; i++) {
		waitq_wakeup(&wq, WAKEUP_FIRST);
		waitq_sleep(&wq);
	}
	printf("bench: waitq_wakeup + waitq_sleep pair: %lu instructions\n",
	    (get_cycle() - start) / BENCH_ROUNDS);

	// The tick itself, with the time-out list as the running system has it.
	interrupts_disable();
	preemption_disable();
	start = get_cycle();
	for (unsigned i = 0; i < BENCH_ROUNDS; i++)
		clock();
	uint64_t ticks = get_cycle() - start;
	preemption_enable();
	printf("bench: clock tick without expired time-outs: %lu instructions\n",
	    ticks / BENCH_ROUNDS);

	interrupts_restore(ipl);
	return 0;
}
