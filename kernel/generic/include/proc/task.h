// Tasks: the unit of ownership of an address space, threads and IPC endpoints.
#pragma once

#include <typedefs.h>
#include <adt/avl.h>
#include <adt/btree.h>
#include <adt/list.h>
#include <atomic.h>
#include <ipc/ipc.h>
#include <ipc/kbox.h>
#include <synch/mutex.h>
#include <synch/spinlock.h>
#include <udebug/udebug.h>

#define TASK_NAME_BUFLEN 20

struct as_t;

struct task_t {
	avltree_node_t tasks_tree_node;  // key: taskid
	irq_spinlock_t lock;

	char name[TASK_NAME_BUFLEN];
	link_t threads;  // through thread_t::th_link
	as_t *as;        // the task holds a reference

	uint64_t taskid;
	uint32_t context;    // security context, inherited from the creator
	atomic_t refcount;   // one per attached thread, plus temporary ones
	atomic_t lifecount;  // user threads that have not exited
	uint32_t capabilities;
	bool killed;  // every thread must leave, also one that is attached from now on

	answerbox_t answerbox;
	phone_t phones[IPC_MAX_PHONES];
	link_t sync_box_head;  // private boxes of synchronous calls whose wait was cut short
	ipc_info_t ipc_info;   // under lock

	kbox_t kb;
	// Futexes join the record with their subsystem.
	udebug_task_t udebug;
	mutex_t futexes_lock;
	btree_t futexes;       // physical address -> futex, one reference each
	size_t futexes_count;  // keys in futexes

	uint64_t ucycles;  // of exited counted threads
	uint64_t kcycles;
};

extern avltree_t tasks_tree;
extern irq_spinlock_t tasks_lock;

void task_init();
// Returns the task holding one reference for the creator, who drops it with task_release.
task_t *task_create(as_t *as, const char *name);
void task_destroy(task_t *task);
void task_hold(task_t *task);
void task_release(task_t *task);
task_t *task_find_by_id(uint64_t id);
void task_get_accounting(task_t *task, uint64_t *ucycles, uint64_t *kcycles);
[[nodiscard]] int task_kill(uint64_t id);
[[noreturn]] void task_kill_self(bool notify);
void task_done();
void task_print_list(bool additional);

sysarg_t sys_task_get_id();
sysarg_t sys_task_set_name(const char *uspace_name, size_t name_len);
sysarg_t sys_task_kill(const uint64_t *uspace_taskid);
[[noreturn]] void sys_task_exit(bool notify);
