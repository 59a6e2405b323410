// Threads: the unit of execution and scheduling.
#pragma once

#include <typedefs.h>
#include <abi/uarg.h>
#include <adt/avl.h>
#include <adt/list.h>
#include <arch/asm.h>
#include <arch/context.h>
#include <arch/cycle.h>
#include <arch/fpu_context.h>
#include <arch/proc/thread.h>
#include <synch/spinlock.h>
#include <synch/waitq.h>
#include <time/timeout.h>
#include <udebug/udebug.h>

#define THREAD_NAME_BUFLEN 20

struct cpu_t;
struct task_t;

enum state_t {
	Invalid = 0,
	Running = 1,
	Sleeping = 2,
	Ready = 3,
	Entering = 4,
	Exiting = 5,
	Lingering = 6,
};

extern const char *thread_states[];

using thread_flags_t = uint32_t;
constexpr thread_flags_t THREAD_FLAG_WIRED = 1;     // always runs on its cpu
constexpr thread_flags_t THREAD_FLAG_STOLEN = 2;    // only ever cleared here
constexpr thread_flags_t THREAD_FLAG_USPACE = 4;    // a user thread
constexpr thread_flags_t THREAD_FLAG_NOATTACH = 8;  // the creator attaches it later

using thread_func_t = void (*)(void *arg);

struct thread_t {
	link_t rq_link;                    // run queue
	link_t wq_link;                    // wait queue's sleepers
	link_t th_link;                    // owning task's threads
	avltree_node_t threads_tree_node;  // key: the record's address

	irq_spinlock_t lock;

	char name[THREAD_NAME_BUFLEN];
	thread_func_t thread_code;
	void *thread_arg;

	context_t saved_context;  // where the scheduler resumes the thread

	// What the current or last blocking sleep returns: ESYNCH_OK_BLOCKED unless a time-out,
	// an interruption or an unsleep took the thread off its queue.
	int sleep_result;
	bool sleep_interruptible;
	waitq_t *sleep_queue;
	timeout_t sleep_timeout;
	bool timeout_pending;  // sleep_timeout armed, or its handler not yet finished

	bool in_copy_from_uspace;
	bool in_copy_to_uspace;

	bool interrupted;  // the task is being killed: leave at the next opportunity
	bool detached;
	waitq_t join_wq;

	fpu_context_t *saved_fpu_context;
	int fpu_context_exists;
	int fpu_context_engaged;

	state_t state;
	thread_flags_t flags;
	cpu_t *cpu;
	task_t *task;

	uint64_t ticks;  // left in the current quantum
	uint64_t ucycles;
	uint64_t kcycles;
	uint64_t last_cycle;
	bool uncounted;

	int32_t priority;  // run queue index; -1 after sleeping
	uint64_t tid;

	thread_arch_t arch;
	uintptr_t kstack;
	bool btrace;
	udebug_thread_t udebug;
};

extern avltree_t threads_tree;
extern irq_spinlock_t threads_lock;

void thread_init();
thread_t *thread_create(thread_func_t func, void *arg, task_t *task, thread_flags_t flags,
    const char *name, bool uncounted);
void thread_attach(thread_t *thread, task_t *task);
void thread_ready(thread_t *thread);
// thread_ready_irq_disabled, for callers with interrupts disabled: proc/thread_ready.h.
[[noreturn]] void thread_exit();
void thread_destroy(thread_t *thread, bool irq_res);
int thread_join_timeout(thread_t *thread, uint32_t usec, int flags);
void thread_detach(thread_t *thread);
void thread_sleep(uint32_t sec);
void thread_usleep(uint32_t usec);
bool thread_exists(thread_t *thread);
thread_t *thread_find_by_id(uint64_t id);
void thread_update_accounting(bool user);
void thread_print_list(bool additional);

// The system-call door's accounting of the running thread: the cycles since its last account go
// to user or kernel time, as thread_update_accounting does under the thread's lock. Only the
// thread itself, on its own processor with interrupts masked, ever writes its counters (the
// scheduler does so for it while it is switched out); a reader elsewhere takes the lock and reads
// each 64-bit counter whole, which needs no lock on this side. Masking interrupts keeps the clock
// and the scheduler from interleaving, so the counts stay exact.
static inline void thread_account_own_cycles(thread_t *thread, bool user)
{
	ipl_t ipl = interrupts_disable();
	uint64_t time = get_cycle();
	uint64_t spent = time - thread->last_cycle;
	if (user)
		thread->ucycles += spent;
	else
		thread->kcycles += spent;
	thread->last_cycle = time;
	interrupts_restore(ipl);
}

void thread_stack_trace(uint64_t id);

// Returns a thread that was never attached or made ready to its cache.
void thread_discard(thread_t *thread);

sysarg_t sys_thread_create(const uspace_arg_t *uspace_uarg, const char *uspace_name,
    size_t name_len, uint64_t *uspace_thread_id);
[[noreturn]] void sys_thread_exit(int status);
sysarg_t sys_thread_get_id(uint64_t *uspace_thread_id);
sysarg_t sys_thread_usleep(uint32_t usec);

inline int thread_join(thread_t *thread)
{
	return thread_join_timeout(thread, SYNCH_NO_TIMEOUT, SYNCH_FLAGS_NONE);
}

// Platform hooks.
void thr_constructor_arch(thread_t *thread);
void thr_destructor_arch(thread_t *thread);
void thread_create_arch(thread_t *thread);
