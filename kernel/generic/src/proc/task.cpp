// Tasks: creation with identifiers, the task tree, reference counts, killing and the listing.
#include <proc/task.h>
#include <proc/thread.h>
#include <ipc/ipcrsc.h>
#include <arch/asm.h>
#include <debug.h>
#include <lib/str.h>
#include <mm/as.h>
#include <mm/slab.h>
#include <print.h>
#include <the.h>

avltree_t tasks_tree;
IRQ_SPINLOCK_INITIALIZE(tasks_lock);

static uint64_t task_counter = 0;
static slab_cache_t *task_slab;

// State that survives in a cached record between uses.
static int tsk_constructor(void *obj, unsigned int)
{
	task_t *task = static_cast<task_t *>(obj);
	atomic_set(&task->refcount, 0);
	atomic_set(&task->lifecount, 0);
	irq_spinlock_initialize(&task->lock, "task_t_lock");
	mutex_initialize(&task->futexes_lock, MUTEX_PASSIVE);
	list_initialize(&task->threads);
	return 0;
}

void task_init()
{
	TASK = nullptr;
	avltree_create(&tasks_tree);
	task_slab = slab_cache_create("task_slab", sizeof(task_t), 0, tsk_constructor, nullptr, 0);
}

task_t *task_create(as_t *as, const char *name)
{
	task_t *task = static_cast<task_t *>(slab_alloc(task_slab, 0));

	task->as = as;
	if (as)
		as_hold(as);
	str_cpy(task->name, TASK_NAME_BUFLEN, name);
	task->context = TASK ? TASK->context : 0;
	task->capabilities = 0;
	task->killed = false;
	task->ucycles = 0;
	task->kcycles = 0;
	udebug_task_init(&task->udebug);
	btree_create(&task->futexes);
	task->futexes_count = 0;
	ipc_task_init(task);
	ipc_kbox_init(task);
	// Phone 0 reaches the first init task, within one security context.
	answerbox_t *first = ipc_phone_0;
	if (first && first->task->context == task->context) {
		int phoneid = phone_alloc(task);
		ASSERT(phoneid == 0);
		if (!ipc_phone_connect(&task->phones[phoneid], first))
			ipc_phone_init(&task->phones[phoneid]);
	}
	// The creator's reference: it keeps a task that is still being built alive until the
	// creator drops it, once the first thread is attached (or the build failed).
	atomic_set(&task->refcount, 1);

	irq_spinlock_lock(&tasks_lock, true);
	task->taskid = ++task_counter;
	avltree_node_initialize(&task->tasks_tree_node);
	task->tasks_tree_node.key = task->taskid;
	avltree_insert(&tasks_tree, &task->tasks_tree_node);
	irq_spinlock_unlock(&tasks_lock, true);

	return task;
}

void task_destroy(task_t *task)
{
	ipc_task_destroy(task);
	irq_spinlock_lock(&tasks_lock, true);
	avltree_delete(&tasks_tree, &task->tasks_tree_node);
	irq_spinlock_unlock(&tasks_lock, true);

	btree_destroy(&task->futexes);
	if (task->as)
		as_release(task->as);
	slab_free(task_slab, task);
}

void task_hold(task_t *task)
{
	atomic_inc(&task->refcount);
}

void task_release(task_t *task)
{
	if (atomic_predec(&task->refcount) == 0)
		task_destroy(task);
}

task_t *task_find_by_id(uint64_t id)
{
	ASSERT(interrupts_disabled());
	ASSERT(irq_spinlock_locked(&tasks_lock));

	avltree_node_t *node = avltree_search(&tasks_tree, id);
	return node ? list_get_instance(node, task_t, tasks_tree_node) : nullptr;
}

void task_get_accounting(task_t *task, uint64_t *ucycles, uint64_t *kcycles)
{
	ASSERT(interrupts_disabled());
	ASSERT(irq_spinlock_locked(&task->lock));

	uint64_t uret = task->ucycles;
	uint64_t kret = task->kcycles;
	for (thread_t *thread : list_items<&thread_t::th_link>(&task->threads)) {
		irq_spinlock_lock(&thread->lock, false);
		if (!thread->uncounted) {
			if (thread == THREAD)
				thread_update_accounting(false);
			uret += thread->ucycles;
			kret += thread->kcycles;
		}
		irq_spinlock_unlock(&thread->lock, false);
	}
	*ucycles = uret;
	*kcycles = kret;
}

// Marks every thread of the task for exit and cuts interruptible sleeps short. The caller
// holds tasks_lock.
static void task_kill_internal(task_t *task)
{
	irq_spinlock_lock(&task->lock, false);
	task->killed = true;
	irq_spinlock_lock(&threads_lock, false);

	for (thread_t *thread : list_items<&thread_t::th_link>(&task->threads)) {
		irq_spinlock_lock(&thread->lock, false);
		thread->interrupted = true;
		bool sleeping = thread->state == Sleeping;
		irq_spinlock_unlock(&thread->lock, false);
		if (sleeping)
			waitq_interrupt_sleep(thread);
	}

	irq_spinlock_unlock(&threads_lock, false);
	irq_spinlock_unlock(&task->lock, false);
}

int task_kill(uint64_t id)
{
	if (id == 1)
		return EPERM;

	irq_spinlock_lock(&tasks_lock, true);
	task_t *task = task_find_by_id(id);
	if (!task) {
		irq_spinlock_unlock(&tasks_lock, true);
		return ENOENT;
	}
	task_kill_internal(task);
	irq_spinlock_unlock(&tasks_lock, true);
	return EOK;
}

void task_kill_self(bool)
{
	// Fault-event subscribers and debuggers get their say here once events exist.
	irq_spinlock_lock(&tasks_lock, true);
	task_kill_internal(TASK);
	irq_spinlock_unlock(&tasks_lock, true);

	thread_exit();
}

struct task_done_arg_t {
	size_t count;
};

static bool task_done_walker(avltree_node_t *node, void *arg)
{
	task_t *task = list_get_instance(node, task_t, tasks_tree_node);
	task_done_arg_t *done = static_cast<task_done_arg_t *>(arg);
	if (task != TASK) {
		done->count++;
		printf("[%lu] ", task->taskid);
		task_kill_internal(task);
	}
	return true;
}

void task_done()
{
	task_done_arg_t done;
	do {
		printf("Killing tasks... ");
		done.count = 0;
		irq_spinlock_lock(&tasks_lock, true);
		avltree_walk(&tasks_tree, task_done_walker, &done);
		irq_spinlock_unlock(&tasks_lock, true);
		thread_sleep(1);
		printf("\n");
	} while (done.count > 0);
}

static bool task_print_walker(avltree_node_t *node, void *arg)
{
	bool additional = *static_cast<bool *>(arg);
	task_t *task = list_get_instance(node, task_t, tasks_tree_node);

	irq_spinlock_lock(&task->lock, false);

	uint64_t ucycles, kcycles;
	char usuffix, ksuffix;
	task_get_accounting(task, &ucycles, &kcycles);
	order_suffix(ucycles, &ucycles, &usuffix);
	order_suffix(kcycles, &kcycles, &ksuffix);

	if (additional) {
		printf("%-8lu %9lu%c %9lu%c %9lu", task->taskid, ucycles, usuffix, kcycles, ksuffix,
		    atomic_get(&task->refcount));
		for (size_t i = 0; i < IPC_MAX_PHONES; i++) {
			if (task->phones[i].state == IPC_PHONE_CONNECTED)
				printf(" %zu:%p", i, static_cast<void *>(task->phones[i].callee));
		}
		printf("\n");
	} else {
		printf("%-8lu %-14s %-5u %18p %18p\n", task->taskid, task->name, task->context,
		    static_cast<void *>(task), static_cast<void *>(task->as));
	}

	irq_spinlock_unlock(&task->lock, false);
	return true;
}

void task_print_list(bool additional)
{
	irq_spinlock_lock(&tasks_lock, true);

	if (additional)
		printf("[id    ] [ucycles ] [kcycles ] [threads] [calls] [callee\n");
	else
		printf("[id    ] [name        ] [ctx] [address         ] [as              ]\n");

	avltree_walk(&tasks_tree, task_print_walker, &additional);

	irq_spinlock_unlock(&tasks_lock, true);
}
