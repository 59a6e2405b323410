// The scheduler: sixteen priority run queues per processor, quanta, relinking, lazy FPU.
#pragma once

#include <typedefs.h>
#include <adt/list.h>
#include <atomic.h>
#include <synch/spinlock.h>

#define RQ_COUNT 16
#define NEEDS_RELINK_MAX 100

struct slab_cache_t;

struct runq_t {
	irq_spinlock_t lock;
	link_t rq_head;  // threads through thread_t::rq_link
	size_t n;
};

// Ready threads on all processors.
extern atomic_t nrdy;

// Changes a ready count. Only ever done with interrupts disabled, so on the one processor
// nothing comes between the load and the store: no compare-and-swap loop is needed, and readers
// without a lock still see each whole 64-bit value.
[[gnu::always_inline]] static inline void nrdy_add_irq_disabled(atomic_t *count, int64_t delta)
{
	atomic_set(count, atomic_get(count) + static_cast<atomic_count_t>(delta));
}
extern slab_cache_t *fpu_context_slab;

void scheduler_init();
void scheduler();
struct thread_t;
// The switch away from old, a thread that lives on, with interrupts disabled since its lock was
// taken in the sense of irq_spinlock_brief (nothing ran since, and the disposal here ends that
// hold) and its interrupt level in its saved context: disposes of it and makes the next thread
// current.
// Returns the thread to switch to, which the caller does in its own frame with
// context_switch_arch, or null when old simply continues.
thread_t *scheduler_switch_prepare(thread_t *old);
[[noreturn]] void scheduler_separated_stack();
void scheduler_fpu_lazy_request();
void sched_print_list();

// The platform's hooks around a switch, after_thread_ran_arch(thread), before_task_runs_arch()
// and before_thread_runs_arch(thread), are inline in arch/proc/scheduler.h.
