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
extern slab_cache_t *fpu_context_slab;

void scheduler_init();
void scheduler();
struct thread_t;
// The switch away from old, a thread that lives on, held locked with interrupts disabled and
// its interrupt level in its saved context: disposes of it and makes the next thread current.
// Returns the thread to switch to, which the caller does in its own frame with
// context_switch_arch, or null when old simply continues; it does not return when old resumes
// from a context given meanwhile (a time-out or an interruption of its sleep).
thread_t *scheduler_switch_prepare(thread_t *old);
[[noreturn]] void scheduler_separated_stack();
void scheduler_fpu_lazy_request();
void sched_print_list();

// Platform hooks around a switch.
void after_thread_ran_arch();
void before_task_runs_arch();
void before_thread_runs_arch();
