// Threads: creation, the life cycle through the thread states, joining, destruction, accounting,
// the global thread tree and the thread listing.
#include <proc/thread.h>
#include <ipc/ipc.h>
#include <synch/futex.h>
#include <proc/scheduler.h>
#include <proc/thread_ready.h>
#include <proc/task.h>
#include <arch/asm.h>
#include <arch/cycle.h>
#include <arch/mm/page.h>
#include <cpu.h>
#include <debug.h>
#include <lib/memfnc.h>
#include <lib/str.h>
#include <mm/frame.h>
#include <mm/slab.h>
#include <print.h>
#include <the.h>

const char *thread_states[] = {
    "Invalid",
    "Running",
    "Sleeping",
    "Ready",
    "Entering",
    "Exiting",
    "Lingering",
};

avltree_t threads_tree;
IRQ_SPINLOCK_INITIALIZE(threads_lock);

IRQ_SPINLOCK_STATIC_INITIALIZE(tidlock);
static uint64_t last_tid = 0;

static slab_cache_t *thread_slab;
slab_cache_t *fpu_context_slab;

atomic_t nrdy;

static int thr_constructor(void *obj, unsigned int kmflags)
{
	thread_t *thread = static_cast<thread_t *>(obj);

	irq_spinlock_initialize(&thread->lock, "thread_t_lock");
	link_initialize(&thread->rq_link);
	link_initialize(&thread->wq_link);
	link_initialize(&thread->th_link);
	thr_constructor_arch(thread);
	thread->saved_fpu_context = nullptr;

	thread->kstack = frame_alloc(0, FRAME_KA | kmflags);
	if (thread->kstack == 0)
		return -1;
	return 0;
}

static size_t thr_destructor(void *obj)
{
	thread_t *thread = static_cast<thread_t *>(obj);

	thr_destructor_arch(thread);
	frame_free(KA2PA(thread->kstack));
	if (thread->saved_fpu_context)
		slab_free(fpu_context_slab, thread->saved_fpu_context);
	return 1;  // the stack frame
}

void thread_init()
{
	THREAD = nullptr;
	atomic_set(&nrdy, 0);
	thread_slab = slab_cache_create("thread_slab", sizeof(thread_t), 0, thr_constructor,
	    thr_destructor, 0);
	fpu_context_slab = slab_cache_create("fpu_slab", sizeof(fpu_context_t), FPU_CONTEXT_ALIGN,
	    nullptr, nullptr, 0);
	avltree_create(&threads_tree);
}

// First code of every thread; the scheduler enters it with the thread locked, interrupts off.
static void cushion()
{
	thread_func_t f = THREAD->thread_code;
	void *arg = THREAD->thread_arg;
	THREAD->last_cycle = get_cycle();

	// The scheduler held the thread's lock only briefly (find_best_thread): nothing to release.
	interrupts_enable();

	f(arg);

	irq_spinlock_lock(&THREAD->lock, true);
	if (!THREAD->uncounted) {
		thread_update_accounting(true);
		uint64_t ucycles = THREAD->ucycles;
		uint64_t kcycles = THREAD->kcycles;
		THREAD->ucycles = 0;
		THREAD->kcycles = 0;

		irq_spinlock_pass(&THREAD->lock, &TASK->lock);
		TASK->ucycles += ucycles;
		TASK->kcycles += kcycles;
		irq_spinlock_unlock(&TASK->lock, true);
	} else {
		irq_spinlock_unlock(&THREAD->lock, true);
	}

	thread_exit();
}

thread_t *thread_create(thread_func_t func, void *arg, task_t *task, thread_flags_t flags,
    const char *name, bool uncounted)
{
	thread_t *thread = static_cast<thread_t *>(slab_alloc(thread_slab, 0));
	if (!thread)
		return nullptr;

	memsetb(reinterpret_cast<void *>(thread->kstack), STACK_SIZE, 0);

	irq_spinlock_lock(&tidlock, true);
	thread->tid = ++last_tid;
	irq_spinlock_unlock(&tidlock, true);

	context_save_arch(&thread->saved_context);
	context_set(&thread->saved_context, reinterpret_cast<uintptr_t>(cushion), thread->kstack,
	    STACK_SIZE);
	the_initialize(reinterpret_cast<the_t *>(thread->kstack));

	ipl_t ipl = interrupts_disable();
	thread->saved_context.ipl = interrupts_read();
	interrupts_restore(ipl);

	str_cpy(thread->name, THREAD_NAME_BUFLEN, name);

	thread->thread_code = func;
	thread->thread_arg = arg;
	thread->ticks = static_cast<uint64_t>(-1);
	thread->ucycles = 0;
	thread->kcycles = 0;
	thread->uncounted = uncounted;
	thread->priority = -1;
	thread->cpu = nullptr;
	thread->flags = flags;
	thread->state = Entering;

	timeout_initialize(&thread->sleep_timeout);
	thread->sleep_result = ESYNCH_OK_BLOCKED;
	thread->sleep_interruptible = false;
	thread->sleep_queue = nullptr;
	thread->timeout_pending = false;
	thread->in_copy_from_uspace = false;
	thread->in_copy_to_uspace = false;
	thread->interrupted = false;
	thread->detached = false;
	waitq_initialize(&thread->join_wq);

	thread->last_cycle = 0;
	thread->fpu_context_exists = 0;
	thread->fpu_context_engaged = 0;
	thread->task = task;

	avltree_node_initialize(&thread->threads_tree_node);
	thread->threads_tree_node.key = reinterpret_cast<uintptr_t>(thread);
	thread->btrace = false;
	udebug_thread_initialize(&thread->udebug);

	thread_create_arch(thread);

	if (!(flags & THREAD_FLAG_NOATTACH))
		thread_attach(thread, task);

	return thread;
}

void thread_discard(thread_t *thread)
{
	slab_free(thread_slab, thread);
}

void thread_attach(thread_t *thread, task_t *task)
{
	irq_spinlock_lock(&task->lock, true);
	task_hold(task);
	if (thread->flags & THREAD_FLAG_USPACE) {
		atomic_inc(&task->lifecount);
		// A thread joining a task that is being killed leaves before it reaches user space.
		if (task->killed)
			thread->interrupted = true;
	}
	list_append(&thread->th_link, &task->threads);

	irq_spinlock_pass(&task->lock, &threads_lock);
	avltree_insert(&threads_tree, &thread->threads_tree_node);
	irq_spinlock_unlock(&threads_lock, true);
}

void thread_ready(thread_t *thread)
{
	ipl_t ipl = interrupts_disable();
	ready_irq_disabled(thread);
	interrupts_restore(ipl);
}

void thread_exit()
{
	if (THREAD->flags & THREAD_FLAG_USPACE) {
		udebug_thread_e_event();
		// The last user thread tears down the task's IPC and releases its futexes.
		if (atomic_predec(&TASK->lifecount) == 0) {
			ipc_cleanup();
			futex_cleanup();
		}
	}

	for (;;) {
		irq_spinlock_lock(&THREAD->lock, true);
		// A time-out handler may still be acting on this thread.
		if (!THREAD->timeout_pending)
			break;
		irq_spinlock_unlock(&THREAD->lock, true);
	}

	THREAD->state = Exiting;
	irq_spinlock_unlock(&THREAD->lock, true);
	scheduler();

	panic("thread_exit: the scheduler returned to an exited thread.");
}

void thread_destroy(thread_t *thread, bool irq_res)
{
	ASSERT(irq_spinlock_locked(&thread->lock));
	ASSERT((thread->state == Exiting) || (thread->state == Lingering));
	ASSERT(thread->task);
	ASSERT(thread->cpu);

	irq_spinlock_lock(&thread->cpu->lock, false);
	if (thread->cpu->fpu_owner == thread)
		thread->cpu->fpu_owner = nullptr;
	irq_spinlock_unlock(&thread->cpu->lock, false);

	task_t *task = thread->task;
	irq_spinlock_pass(&thread->lock, &threads_lock);
	avltree_delete(&threads_tree, &thread->threads_tree_node);

	irq_spinlock_pass(&threads_lock, &task->lock);
	list_remove(&thread->th_link);
	irq_spinlock_unlock(&task->lock, irq_res);

	task_release(task);
	slab_free(thread_slab, thread);
}

int thread_join_timeout(thread_t *thread, uint32_t usec, int flags)
{
	if (thread == THREAD)
		return EINVAL;

	irq_spinlock_lock(&thread->lock, true);
	ASSERT(!thread->detached);
	irq_spinlock_unlock(&thread->lock, true);

	return waitq_sleep_timeout(&thread->join_wq, usec, flags);
}

void thread_detach(thread_t *thread)
{
	irq_spinlock_lock(&thread->lock, true);
	ASSERT(!thread->detached);

	if (thread->state == Lingering) {
		thread_destroy(thread, true);
		return;
	}
	thread->detached = true;
	irq_spinlock_unlock(&thread->lock, true);
}

// Nobody ever wakes this queue: every sleep on it ends by its time-out.
static void thread_sleep_piece(uint32_t usec)
{
	waitq_t wq;
	waitq_initialize(&wq);
	(void) waitq_sleep_timeout(&wq, usec, SYNCH_FLAGS_NON_BLOCKING);
}

void thread_sleep(uint32_t sec)
{
	// Pieces of at most 1000 s keep the microseconds within 32 bits.
	while (sec > 0) {
		uint32_t piece = sec > 1000 ? 1000 : sec;
		thread_sleep_piece(piece * 1000000u);
		sec -= piece;
	}
}

void thread_usleep(uint32_t usec)
{
	if (usec > 0)
		thread_sleep_piece(usec);
}

bool thread_exists(thread_t *thread)
{
	ASSERT(interrupts_disabled());
	ASSERT(irq_spinlock_locked(&threads_lock));
	return avltree_search(&threads_tree, reinterpret_cast<uintptr_t>(thread)) != nullptr;
}

struct thread_find_arg_t {
	uint64_t id;
	thread_t *found;
};

static bool thread_search_walker(avltree_node_t *node, void *arg)
{
	thread_t *thread = list_get_instance(node, thread_t, threads_tree_node);
	thread_find_arg_t *find = static_cast<thread_find_arg_t *>(arg);
	if (thread->tid == find->id) {
		find->found = thread;
		return false;
	}
	return true;
}

thread_t *thread_find_by_id(uint64_t id)
{
	ASSERT(interrupts_disabled());
	ASSERT(irq_spinlock_locked(&threads_lock));

	thread_find_arg_t find = {id, nullptr};
	avltree_walk(&threads_tree, thread_search_walker, &find);
	return find.found;
}

void thread_update_accounting(bool user)
{
	uint64_t time = get_cycle();
	ASSERT(interrupts_disabled());
	ASSERT(irq_spinlock_locked(&THREAD->lock));

	if (user)
		THREAD->ucycles += time - THREAD->last_cycle;
	else
		THREAD->kcycles += time - THREAD->last_cycle;
	THREAD->last_cycle = time;
}

static bool thread_walker(avltree_node_t *node, void *arg)
{
	bool additional = *static_cast<bool *>(arg);
	thread_t *thread = list_get_instance(node, thread_t, threads_tree_node);

	const char *name = thread->name;
	if (str_cmp(name, "uinit") == 0)
		name = thread->task->name;

	if (!additional) {
		printf("%-8lu %-14s %18p %-8s %18p %-5u\n", thread->tid, name,
		    static_cast<void *>(thread), thread_states[thread->state],
		    static_cast<void *>(thread->task), thread->task->context);
		return true;
	}

	uint64_t ucycles, kcycles;
	char usuffix, ksuffix;
	order_suffix(thread->ucycles, &ucycles, &usuffix);
	order_suffix(thread->kcycles, &kcycles, &ksuffix);

	printf("%-8lu %18p %18p\n         %9lu%c %9lu%c ", thread->tid,
	    reinterpret_cast<void *>(thread->thread_code), reinterpret_cast<void *>(thread->kstack),
	    ucycles, usuffix, kcycles, ksuffix);
	if (thread->cpu)
		printf("%-5u", thread->cpu->id);
	else
		printf("none ");
	if (thread->state == Sleeping)
		printf(" %18p", static_cast<void *>(thread->sleep_queue));
	printf("\n");
	return true;
}

void thread_print_list(bool additional)
{
	irq_spinlock_lock(&threads_lock, true);

	if (additional)
		printf("[id    ] [code            ] [stack           ]\n"
		       "         [ucycles ] [kcycles ] [cpu] [waitqueue       ]\n");
	else
		printf("[id    ] [name        ] [address         ] [state ] [task            ]"
		       " [ctx]\n");

	avltree_walk(&threads_tree, thread_walker, &additional);

	irq_spinlock_unlock(&threads_lock, true);
}

void thread_stack_trace(uint64_t id)
{
	irq_spinlock_lock(&threads_lock, true);

	thread_t *thread = thread_find_by_id(id);
	if (thread == nullptr) {
		printf("No such thread.\n");
		irq_spinlock_unlock(&threads_lock, true);
		return;
	}

	irq_spinlock_lock(&thread->lock, false);
	bool sleeping = false;
	if (thread->udebug.uspace_state == nullptr) {
		printf("Thread interrupt state not available.\n");
	} else {
		printf("Scheduling thread stack trace.\n");
		thread->btrace = true;
		sleeping = thread->state == Sleeping;
	}
	irq_spinlock_unlock(&thread->lock, false);

	// The trace is printed by the scheduler when the thread next runs; wake it for that.
	if (sleeping)
		waitq_interrupt_sleep(thread);

	irq_spinlock_unlock(&threads_lock, true);
}
