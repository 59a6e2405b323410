// Live statistics published through sysinfo: uptime, processors, physical memory, load, and
// the records of tasks, threads and exceptions (all of them, or one by number); the load
// averages, recomputed by the kload thread.
#include <sysinfo/stats.h>
#include <abi/stats.h>
#include <adt/avl.h>
#include <adt/btree.h>
#include <arch/asm.h>
#include <atomic.h>
#include <config.h>
#include <cpu.h>
#include <debug.h>
#include <interrupt/interrupt.h>
#include <ipc/ipc.h>
#include <lib/memfnc.h>
#include <lib/str.h>
#include <mm/as.h>
#include <mm/frame.h>
#include <mm/slab.h>
#include <proc/scheduler.h>
#include <proc/task.h>
#include <proc/thread.h>
#include <synch/mutex.h>
#include <sysinfo/sysinfo.h>
#include <the.h>
#include <time/clock.h>

static_assert(STATS_LOAD_STEPS == LOAD_STEPS);
static_assert(STATS_NAME_BUFLEN == TASK_NAME_BUFLEN);

static const uint32_t load_exp[LOAD_STEPS] = {1884, 2014, 2037};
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

namespace {

// A zeroed record block for user space, or null: never sleeps, as spinlocks may be held.
template <typename T>
T *stats_alloc(size_t count)
{
	T *data = static_cast<T *>(malloc(count * sizeof(T), FRAME_ATOMIC));
	if (data)
		memset(data, 0, count * sizeof(T));
	return data;
}

uint64_t get_stats_uptime(sysinfo_item_t *)
{
	return uptime->seconds1;
}

void *get_stats_cpus(sysinfo_item_t *, size_t *size, bool dry_run)
{
	*size = sizeof(stats_cpu_t) * config.cpu_count;
	if (dry_run)
		return nullptr;
	stats_cpu_t *data = stats_alloc<stats_cpu_t>(config.cpu_count);
	if (!data) {
		*size = 0;
		return nullptr;
	}
	for (size_t i = 0; i < config.cpu_count; i++) {
		irq_spinlock_lock(&cpus[i].lock, true);
		data[i].id = cpus[i].id;
		data[i].active = cpus[i].active;
		data[i].frequency_mhz = cpus[i].frequency_mhz;
		data[i].idle_cycles = cpus[i].idle_cycles;
		data[i].busy_cycles = cpus[i].busy_cycles;
		irq_spinlock_unlock(&cpus[i].lock, true);
	}
	return data;
}

void *get_stats_physmem(sysinfo_item_t *, size_t *size, bool dry_run)
{
	*size = sizeof(stats_physmem_t);
	if (dry_run)
		return nullptr;
	stats_physmem_t *data = stats_alloc<stats_physmem_t>(1);
	if (!data) {
		*size = 0;
		return nullptr;
	}
	zones_stats(&data->total, &data->unavail, &data->used, &data->free);
	return data;
}

void *get_stats_load(sysinfo_item_t *, size_t *size, bool dry_run)
{
	*size = sizeof(uint32_t) * LOAD_STEPS;
	if (dry_run)
		return nullptr;
	uint32_t *data = stats_alloc<uint32_t>(LOAD_STEPS);
	if (!data) {
		*size = 0;
		return nullptr;
	}
	mutex_lock(&load_lock);
	for (unsigned i = 0; i < LOAD_STEPS; i++)
		data[i] = avenrdy[i] << (STATS_LOAD_SHIFT - LOAD_FIXED_SHIFT);
	mutex_unlock(&load_lock);
	return data;
}

// Bytes of the areas of an address space, all pages or the resident ones. Spinlocks are held:
// the mutexes are only tried, and what cannot be locked is left out.
uint64_t get_task_memory(as_t *as, bool resident)
{
	if (!as || !SYNCH_OK(mutex_trylock(&as->lock)))
		return 0;
	uint64_t pages = 0;
	for (btree_node_t *leaf : btree_leaves(&as->as_area_btree)) {
		for (uint64_t i = 0; i < leaf->keys; i++) {
			as_area_t *area = static_cast<as_area_t *>(leaf->value[i]);
			if (!SYNCH_OK(mutex_trylock(&area->lock)))
				continue;
			pages += resident ? area->resident : area->pages;
			mutex_unlock(&area->lock);
		}
	}
	mutex_unlock(&as->lock);
	return pages * FRAME_SIZE;
}

void produce_stats_task(task_t *task, stats_task_t *rec)
{
	ASSERT(interrupts_disabled());
	ASSERT(irq_spinlock_locked(&task->lock));

	rec->task_id = task->taskid;
	str_cpy(rec->name, STATS_NAME_BUFLEN, task->name);
	rec->virtmem = get_task_memory(task->as, false);
	rec->resmem = get_task_memory(task->as, true);
	rec->threads = atomic_get(&task->refcount);
	task_get_accounting(task, &rec->ucycles, &rec->kcycles);
	rec->ipc_info.call_sent = task->ipc_info.call_sent;
	rec->ipc_info.call_received = task->ipc_info.call_received;
	rec->ipc_info.answer_sent = task->ipc_info.answer_sent;
	rec->ipc_info.answer_received = task->ipc_info.answer_received;
	rec->ipc_info.irq_notif_received = task->ipc_info.irq_notif_received;
	rec->ipc_info.forwarded = task->ipc_info.forwarded;
}

void produce_stats_thread(thread_t *thread, stats_thread_t *rec)
{
	ASSERT(interrupts_disabled());
	ASSERT(irq_spinlock_locked(&thread->lock));

	if (thread == THREAD)
		thread_update_accounting(false);
	rec->thread_id = thread->tid;
	rec->task_id = thread->task->taskid;
	rec->state = static_cast<uint32_t>(thread->state);
	rec->priority = thread->priority;
	rec->ucycles = thread->ucycles;
	rec->kcycles = thread->kcycles;
	rec->on_cpu = thread->cpu != nullptr;
	rec->cpu = thread->cpu ? thread->cpu->id : 0;
}

bool avl_count_walker(avltree_node_t *, void *arg)
{
	(*static_cast<size_t *>(arg))++;
	return true;
}

template <typename R>
struct fill_t {
	R *records;
	size_t at;
};

bool task_fill_walker(avltree_node_t *node, void *arg)
{
	auto *fill = static_cast<fill_t<stats_task_t> *>(arg);
	task_t *task = list_get_instance(node, task_t, tasks_tree_node);
	irq_spinlock_lock(&task->lock, false);
	produce_stats_task(task, &fill->records[fill->at++]);
	irq_spinlock_unlock(&task->lock, false);
	return true;
}

bool thread_fill_walker(avltree_node_t *node, void *arg)
{
	auto *fill = static_cast<fill_t<stats_thread_t> *>(arg);
	thread_t *thread = list_get_instance(node, thread_t, threads_tree_node);
	irq_spinlock_lock(&thread->lock, false);
	produce_stats_thread(thread, &fill->records[fill->at++]);
	irq_spinlock_unlock(&thread->lock, false);
	return true;
}

// Every object of a tree as records, counted and filled under the tree's lock.
template <typename R>
void *get_stats_all(avltree_t *tree, irq_spinlock_t *lock, avltree_walker_t fill_walker,
    size_t *size, bool dry_run)
{
	irq_spinlock_lock(lock, true);
	size_t count = 0;
	avltree_walk(tree, avl_count_walker, &count);
	*size = count * sizeof(R);
	if (count == 0 || dry_run) {
		irq_spinlock_unlock(lock, true);
		return nullptr;
	}
	fill_t<R> fill = {stats_alloc<R>(count), 0};
	if (fill.records) {
		avltree_walk(tree, fill_walker, &fill);
		ASSERT(fill.at == count);
	} else {
		*size = 0;
	}
	irq_spinlock_unlock(lock, true);
	return fill.records;
}

void *get_stats_tasks(sysinfo_item_t *, size_t *size, bool dry_run)
{
	return get_stats_all<stats_task_t>(&tasks_tree, &tasks_lock, task_fill_walker, size,
	    dry_run);
}

void *get_stats_threads(sysinfo_item_t *, size_t *size, bool dry_run)
{
	return get_stats_all<stats_thread_t>(&threads_tree, &threads_lock, thread_fill_walker, size,
	    dry_run);
}

void produce_stats_exc(unsigned int i, stats_exc_t *rec)
{
	ASSERT(irq_spinlock_locked(&exctbl_lock));
	rec->id = i + IVT_FIRST;
	str_cpy(rec->desc, STATS_NAME_BUFLEN, exc_table[i].name ? exc_table[i].name : "");
	rec->hot = exc_table[i].hot;
	rec->cycles = exc_table[i].cycles;
	rec->count = exc_table[i].count;
}

void *get_stats_exceptions(sysinfo_item_t *, size_t *size, bool dry_run)
{
	*size = sizeof(stats_exc_t) * IVT_ITEMS;
	if (dry_run)
		return nullptr;
	stats_exc_t *data = stats_alloc<stats_exc_t>(IVT_ITEMS);
	if (!data) {
		*size = 0;
		return nullptr;
	}
	irq_spinlock_lock(&exctbl_lock, true);
	for (unsigned int i = 0; i < IVT_ITEMS; i++)
		produce_stats_exc(i, &data[i]);
	irq_spinlock_unlock(&exctbl_lock, true);
	return data;
}

sysinfo_return_t undefined()
{
	sysinfo_return_t ret;
	ret.tag = SYSINFO_VAL_UNDEFINED;
	ret.data = {nullptr, 0};
	return ret;
}

sysinfo_return_t generated(void *data, size_t size)
{
	sysinfo_return_t ret;
	ret.tag = SYSINFO_VAL_FUNCTION_DATA;
	ret.data = {data, size};
	return ret;
}

bool parse_id(const char *name, uint64_t *id)
{
	return str_uint64(name, nullptr, 0, true, id) == EOK;
}

sysinfo_return_t get_stats_task(const char *name, bool dry_run)
{
	uint64_t id;
	if (!parse_id(name, &id))
		return undefined();

	irq_spinlock_lock(&tasks_lock, true);
	task_t *task = task_find_by_id(id);
	if (!task) {
		irq_spinlock_unlock(&tasks_lock, true);
		return undefined();
	}
	if (dry_run) {
		irq_spinlock_unlock(&tasks_lock, true);
		return generated(nullptr, sizeof(stats_task_t));
	}
	stats_task_t *rec = stats_alloc<stats_task_t>(1);
	if (!rec) {
		irq_spinlock_unlock(&tasks_lock, true);
		return undefined();
	}
	irq_spinlock_exchange(&tasks_lock, &task->lock);
	produce_stats_task(task, rec);
	irq_spinlock_unlock(&task->lock, true);
	return generated(rec, sizeof(stats_task_t));
}

sysinfo_return_t get_stats_thread(const char *name, bool dry_run)
{
	uint64_t id;
	if (!parse_id(name, &id))
		return undefined();

	irq_spinlock_lock(&threads_lock, true);
	thread_t *thread = thread_find_by_id(id);
	if (!thread) {
		irq_spinlock_unlock(&threads_lock, true);
		return undefined();
	}
	if (dry_run) {
		irq_spinlock_unlock(&threads_lock, true);
		return generated(nullptr, sizeof(stats_thread_t));
	}
	stats_thread_t *rec = stats_alloc<stats_thread_t>(1);
	if (!rec) {
		irq_spinlock_unlock(&threads_lock, true);
		return undefined();
	}
	irq_spinlock_exchange(&threads_lock, &thread->lock);
	produce_stats_thread(thread, rec);
	irq_spinlock_unlock(&thread->lock, true);
	return generated(rec, sizeof(stats_thread_t));
}

sysinfo_return_t get_stats_exception(const char *name, bool dry_run)
{
	uint64_t num;
	if (!parse_id(name, &num) || num < IVT_FIRST || num > IVT_ITEMS)
		return undefined();
	if (dry_run)
		return generated(nullptr, sizeof(stats_exc_t));
	stats_exc_t *rec = stats_alloc<stats_exc_t>(1);
	if (!rec)
		return undefined();
	irq_spinlock_lock(&exctbl_lock, true);
	produce_stats_exc(static_cast<unsigned int>(num - IVT_FIRST), rec);
	irq_spinlock_unlock(&exctbl_lock, true);
	return generated(rec, sizeof(stats_exc_t));
}

}  // namespace

void stats_init()
{
	mutex_initialize(&load_lock, MUTEX_PASSIVE);

	sysinfo_set_item_fn_val("system.uptime", nullptr, get_stats_uptime);
	sysinfo_set_item_fn_data("system.cpus", nullptr, get_stats_cpus);
	sysinfo_set_item_fn_data("system.physmem", nullptr, get_stats_physmem);
	sysinfo_set_item_fn_data("system.load", nullptr, get_stats_load);
	sysinfo_set_item_fn_data("system.tasks", nullptr, get_stats_tasks);
	sysinfo_set_item_fn_data("system.threads", nullptr, get_stats_threads);
	sysinfo_set_item_fn_data("system.exceptions", nullptr, get_stats_exceptions);

	sysinfo_set_subtree_fn("system.tasks", nullptr, get_stats_task);
	sysinfo_set_subtree_fn("system.threads", nullptr, get_stats_thread);
	sysinfo_set_subtree_fn("system.exceptions", nullptr, get_stats_exception);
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
		// Address spaces whose last reference went on the scheduler's path wait for a
		// thread to destroy them; this one comes by regularly.
		as_reap();
		thread_sleep(LOAD_INTERVAL);
	}
}
