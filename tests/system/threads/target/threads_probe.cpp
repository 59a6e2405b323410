// Probes the thread system tests call from the kernel console: the tick on which time-outs fire,
// and the load average under ready threads that never sleep.
#include <arch/asm.h>
#include <atomic.h>
#include <arch/cycle.h>
#include <preemption.h>
#include <synch/mutex.h>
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

// Stored wake-ups, one row a case: each row drives a wait queue (or a semaphore or mutex over
// one) through the real calls and says what it got.
namespace {

constexpr int NB = SYNCH_FLAGS_NON_BLOCKING;

waitq_t case_wq;
atomic_t sleeper_woke;

void sleeper(void *)
{
	int rc = waitq_sleep(&case_wq);
	atomic_set(&sleeper_woke, rc == ESYNCH_OK_BLOCKED ? 1 : 2);
}

// Each returns 0 when it saw what the wait queue's rules say, else a code naming the step.
int case_empty_wakeup_is_stored()
{
	waitq_wakeup(&case_wq, WAKEUP_FIRST);
	if (waitq_count_get(&case_wq) != 1)
		return 1;
	if (waitq_sleep_timeout(&case_wq, 0, NB) != ESYNCH_OK_ATOMIC)
		return 2;
	return waitq_count_get(&case_wq) == 0 ? 0 : 3;
}

int case_wakeup_all_on_empty_stores_one()
{
	waitq_wakeup(&case_wq, WAKEUP_ALL);
	return waitq_count_get(&case_wq) == 1 ? 0 : 1;
}

int case_nothing_stored_would_block()
{
	if (waitq_sleep_timeout(&case_wq, 0, NB) != ESYNCH_WOULD_BLOCK)
		return 1;
	return waitq_count_get(&case_wq) == 0 ? 0 : 2;
}

int case_each_stored_wakeup_taken_once()
{
	waitq_wakeup(&case_wq, WAKEUP_FIRST);
	waitq_wakeup(&case_wq, WAKEUP_FIRST);
	if (waitq_sleep(&case_wq) != ESYNCH_OK_ATOMIC)
		return 1;
	if (waitq_sleep_timeout(&case_wq, 0, NB) != ESYNCH_OK_ATOMIC)
		return 2;
	return waitq_sleep_timeout(&case_wq, 0, NB) == ESYNCH_WOULD_BLOCK ? 0 : 3;
}

int case_semaphore_of_two()
{
	semaphore_t sem;
	semaphore_initialize(&sem, 2);
	if (_semaphore_down_timeout(&sem, 0, NB) != ESYNCH_OK_ATOMIC)
		return 1;
	if (semaphore_down(&sem) != ESYNCH_OK_ATOMIC)
		return 2;
	return _semaphore_down_timeout(&sem, 0, NB) == ESYNCH_WOULD_BLOCK ? 0 : 3;
}

int case_mutex_lock_trylock_unlock()
{
	mutex_t mtx;
	mutex_initialize(&mtx, MUTEX_PASSIVE);
	if (mutex_locked(&mtx))
		return 1;
	if (mutex_lock(&mtx) != ESYNCH_OK_ATOMIC || !mutex_locked(&mtx))
		return 2;
	if (mutex_trylock(&mtx) != ESYNCH_WOULD_BLOCK)
		return 3;
	mutex_unlock(&mtx);
	return mutex_locked(&mtx) ? 4 : 0;
}

int case_wakeup_with_a_sleeper_wakes_it()
{
	atomic_set(&sleeper_woke, 0);
	thread_t *t = thread_create(sleeper, nullptr, TASK, 0, "sleeper", false);
	thread_ready(t);
	// Long enough for the sleeper to be asleep: it runs as soon as this thread sleeps.
	thread_usleep(20000);
	if (atomic_get(&sleeper_woke) != 0)
		return 1;
	waitq_wakeup(&case_wq, WAKEUP_FIRST);
	thread_join(t);
	thread_detach(t);
	if (atomic_get(&sleeper_woke) != 1)
		return 2;
	return waitq_count_get(&case_wq) == 0 ? 0 : 3;
}

struct waitq_case {
	const char *name;
	int (*run)();
};

const waitq_case waitq_cases[] = {
    {"empty wake-up is stored and taken", case_empty_wakeup_is_stored},
    {"wake-all on an empty queue stores one", case_wakeup_all_on_empty_stores_one},
    {"nothing stored would block", case_nothing_stored_would_block},
    {"each stored wake-up is taken once", case_each_stored_wakeup_taken_once},
    {"semaphore of two", case_semaphore_of_two},
    {"mutex lock, trylock, unlock", case_mutex_lock_trylock_unlock},
    {"wake-up with a sleeper wakes it", case_wakeup_with_a_sleeper_wakes_it},
};

}  // namespace

extern "C" uint64_t threads_waitq_probe()
{
	ipl_t ipl = interrupts_enable();
	for (const waitq_case &c : waitq_cases) {
		waitq_initialize(&case_wq);
		int rc = c.run();
		if (rc == 0)
			printf("waitq %s: ok\n", c.name);
		else
			printf("waitq %s: failed at step %d\n", c.name, rc);
	}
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
