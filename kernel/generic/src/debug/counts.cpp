// Leak accounting and the fault-injection switch: the `counts` and `inject` commands of the
// kernel console and the sysinfo item "system.counts".
#include <debug/fault_inject.h>
#include <abi/counts.h>
#include <console/cmd_registry.h>
#include <ipc/ipc.h>
#include <lib/memfnc.h>
#include <lib/str.h>
#include <mm/as.h>
#include <mm/frame.h>
#include <mm/slab.h>
#include <mm/zone.h>
#include <print.h>
#include <proc/task.h>
#include <proc/thread.h>
#include <sysinfo/sysinfo.h>

static bool count_node(avltree_node_t *, void *arg)
{
	(*static_cast<uint64_t *>(arg))++;
	return true;
}

static uint64_t free_frames()
{
	uint64_t n = 0;
	irq_spinlock_lock(&zones.lock, true);
	for (size_t i = 0; i < zones.count; i++)
		n += zones.info[i].free_count;
	irq_spinlock_unlock(&zones.lock, true);
	return n;
}

struct task_walk_t {
	size_t skip;  // tasks already visited
	size_t seen;
	task_t *task;  // the next one, held
	uint64_t phones;
};

static bool next_task(avltree_node_t *node, void *arg)
{
	task_walk_t *w = static_cast<task_walk_t *>(arg);
	if (w->seen++ < w->skip)
		return true;
	task_t *task = list_get_instance(node, task_t, tasks_tree_node);
	for (const phone_t &phone : task->phones) {
		if (phone.state != IPC_PHONE_FREE)
			w->phones++;
	}
	task_hold(task);
	w->task = task;
	return false;
}

// Tasks, phones and areas: the areas are counted under each address space's mutex, which may
// not be taken under the task lock, so the walk holds one task at a time.
static void count_tasks(counts_t *c)
{
	task_walk_t w = {};
	for (;;) {
		w.seen = 0;
		w.task = nullptr;
		irq_spinlock_lock(&tasks_lock, true);
		avltree_walk(&tasks_tree, next_task, &w);
		irq_spinlock_unlock(&tasks_lock, true);
		if (!w.task)
			break;
		w.skip++;
		as_t *as = w.task->as;
		if (as && as != AS_KERNEL) {
			mutex_lock(&as->lock);
			for (btree_node_t *leaf : btree_leaves(&as->as_area_btree))
				c->areas += leaf->keys;
			mutex_unlock(&as->lock);
		}
		task_release(w.task);
	}
	c->tasks = w.skip;
	c->phones = w.phones;
}

static void count_cache(slab_cache_t *, void *arg)
{
	(*static_cast<size_t *>(arg))++;
}

static size_t slab_cache_count()
{
	size_t n = 0;
	slab_cache_walk(count_cache, &n);
	return n;
}

struct slab_walk_t {
	counts_t *c;
	size_t max;
	size_t i;
};

static void take_cache(slab_cache_t *cache, void *arg)
{
	slab_walk_t *w = static_cast<slab_walk_t *>(arg);
	uint64_t objects = atomic_get(&cache->allocated_objs);
	if (str_cmp(cache->name, "ipc_call") == 0)
		w->c->calls = objects;
	if (w->i < w->max) {
		str_ncpy(w->c->slabs[w->i].name, COUNTS_NAME_LEN, cache->name, COUNTS_NAME_LEN - 1);
		w->c->slabs[w->i].objects = objects;
		w->i++;
	}
}

// Fills the head and at most max slab entries; the number of caches goes to slab_caches.
static void counts_take(counts_t *c, size_t max)
{
	memsetb(c, sizeof(counts_t) + max * sizeof(counts_slab_t), 0);
	c->free_frames = free_frames();
	irq_spinlock_lock(&threads_lock, true);
	avltree_walk(&threads_tree, count_node, &c->threads);
	irq_spinlock_unlock(&threads_lock, true);
	count_tasks(c);

	slab_walk_t w = {c, max, 0};
	slab_cache_walk(take_cache, &w);
	c->slab_caches = w.i;
}

// Caches are only ever added at boot; a few spare entries cover one created meanwhile.
static constexpr size_t COUNTS_SPARE = 4;

static void *counts_sysinfo(sysinfo_item_t *, size_t *size, bool dry_run)
{
	size_t max = slab_cache_count() + COUNTS_SPARE;
	size_t full = sizeof(counts_t) + max * sizeof(counts_slab_t);
	if (dry_run) {
		*size = full;
		return nullptr;
	}
	counts_t *c = static_cast<counts_t *>(malloc(full, 0));
	counts_take(c, max);
	*size = sizeof(counts_t) + c->slab_caches * sizeof(counts_slab_t);
	return c;
}

static int cmd_counts(cmd_arg_t *)
{
	size_t max = slab_cache_count() + COUNTS_SPARE;
	counts_t *c =
	    static_cast<counts_t *>(malloc(sizeof(counts_t) + max * sizeof(counts_slab_t), 0));
	counts_take(c, max);
	printf("frames %lu\ntasks %lu\nthreads %lu\nphones %lu\ncalls %lu\nareas %lu\n",
	    c->free_frames, c->tasks, c->threads, c->phones, c->calls, c->areas);
	for (size_t i = 0; i < c->slab_caches; i++)
		printf("slab %s %lu\n", c->slabs[i].name, c->slabs[i].objects);
	free(c);
	return 1;
}

static const char *const fault_names[FAULT_KINDS] = {"frame", "heap", "slab"};

static char inject_what[32];
static char inject_nth[32];

static int cmd_inject(cmd_arg_t *)
{
	if (inject_what[0] == 0) {
		for (unsigned k = 0; k < FAULT_KINDS; k++) {
			printf("%s every %lu, failed %lu\n", fault_names[k],
			    fault_inject_every(static_cast<fault_kind_t>(k)),
			    fault_inject_count(static_cast<fault_kind_t>(k)));
		}
		return 1;
	}
	if (str_cmp(inject_what, "off") == 0) {
		for (unsigned k = 0; k < FAULT_KINDS; k++)
			fault_inject_set(static_cast<fault_kind_t>(k), 0);
		printf("Fault injection off.\n");
		return 1;
	}
	uint64_t nth = 0;
	if (str_uint64(inject_nth, nullptr, 10, true, &nth) != EOK) {
		printf("Expected a count, got \"%s\".\n", inject_nth);
		return 0;
	}
	for (unsigned k = 0; k < FAULT_KINDS; k++) {
		if (str_cmp(inject_what, fault_names[k]) == 0) {
			fault_inject_set(static_cast<fault_kind_t>(k), nth);
			if (nth)
				printf("Every %lu. %s allocation fails.\n", nth, fault_names[k]);
			else
				printf("No %s allocation fails.\n", fault_names[k]);
			return 1;
		}
	}
	printf("Unknown kind \"%s\" (frame, heap, slab or off).\n", inject_what);
	return 0;
}

static constinit cmd_arg_t inject_argv[] = {
    {ARG_TYPE_STRING_OPTIONAL, inject_what, sizeof(inject_what), 0, 0},
    {ARG_TYPE_STRING_OPTIONAL, inject_nth, sizeof(inject_nth), 0, 0},
};

static constinit cmd_info_t debug_commands[] = {
    {{}, "counts", "Print free frames, slab objects, tasks, threads, phones, calls, areas.",
        cmd_counts, 0, nullptr, nullptr, {}},
    {{}, "inject", "<frame|heap|slab|off> <n> Fail every nth allocation that may fail.", cmd_inject,
        2, inject_argv, nullptr, {}},
};

void debug_cmd_init()
{
	for (cmd_info_t &cmd : debug_commands) {
		cmd_initialize(&cmd);
		if (!cmd_register(&cmd))
			printf("Cannot register command %s\n", cmd.name);
	}
}

void counts_sysinfo_init()
{
	sysinfo_set_item_fn_data("system.counts", nullptr, counts_sysinfo);
}
