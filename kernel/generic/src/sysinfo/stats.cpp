// The load averages, recomputed by the kload thread.
#include <sysinfo/stats.h>
#include <atomic.h>
#include <mm/as.h>
#include <proc/scheduler.h>
#include <proc/thread.h>
#include <synch/mutex.h>
#include <the.h>

static const uint32_t load_exp[LOAD_STEPS] = { 1884, 2014, 2037 };
static uint32_t avenrdy[LOAD_STEPS];
static mutex_t load_lock;

// One decay step in 32-bit fixed point; the products wrap as they always have.
static constexpr uint32_t load_calc(uint32_t load, uint32_t exp, uint32_t ready)
{
	load *= exp;
	load += (ready << LOAD_FIXED_SHIFT) * (LOAD_FIXED_1 - exp);
	return load >> LOAD_FIXED_SHIFT;
}

static_assert(load_calc(0, 1884, 1) == 164);

void stats_init()
{
	mutex_initialize(&load_lock, MUTEX_PASSIVE);
	// The system.* items of the statistics are published here as their sources arrive.
}

void stats_load_get(uint32_t load[LOAD_STEPS])
{
	mutex_lock(&load_lock);
	for (unsigned i = 0; i < LOAD_STEPS; i++)
		load[i] = avenrdy[i];
	mutex_unlock(&load_lock);
}

void kload(void *)
{
	thread_detach(THREAD);

	for (;;) {
		uint32_t ready = static_cast<uint32_t>(atomic_get(&nrdy));
		mutex_lock(&load_lock);
		for (unsigned i = 0; i < LOAD_STEPS; i++)
			avenrdy[i] = load_calc(avenrdy[i], load_exp[i], ready);
		mutex_unlock(&load_lock);
		// Address spaces whose last reference went on the scheduler's path wait for a thread
		// to destroy them; this one comes by regularly.
		as_reap();
		thread_sleep(LOAD_INTERVAL);
	}
}
