// Waiting for memory: threads whose frame allocation found no frames sleep here until frees.
#include <arch/asm.h>
#include <mm/mem_avail.h>
#include <print.h>
#include <proc/thread.h>
#include <synch/condvar.h>
#include <synch/mutex.h>
#include <the.h>

// Only sleepers take the mutex, and they may come with interrupts disabled (slab_alloc does):
// it must be one whose waiters sleep, never one that spins.
mutex_t mem_avail_mtx;
condvar_t mem_avail_cv;

void mem_avail_init()
{
	mutex_initialize(&mem_avail_mtx, MUTEX_PASSIVE);
	condvar_initialize(&mem_avail_cv);
}

void mem_avail_sleep(size_t size, uint64_t avail, uint64_t gen)
{
	printf("Thread %lu waiting for %zu frames, %zu available.\n", THREAD->tid, size,
	    static_cast<size_t>(avail));

	mutex_lock(&mem_avail_mtx);
	for (;;) {
		// The wake-up broadcasts without the mutex. With interrupts disabled nothing else
		// runs on this, the only, processor between the look at the generation and the
		// moment the wait has the condition variable's queue locked, so the broadcast
		// cannot fall between.
		ipl_t ipl = interrupts_disable();
		bool changed = __atomic_load_n(&mem_avail_gen, __ATOMIC_ACQUIRE) != gen;
		if (!changed)
			condvar_wait(&mem_avail_cv, &mem_avail_mtx);
		interrupts_restore(ipl);
		if (changed)
			break;
	}
	mutex_unlock(&mem_avail_mtx);

	printf("Thread %lu woken up.\n", THREAD->tid);
}

void mem_avail_wakeup()
{
	condvar_broadcast(&mem_avail_cv);
}
