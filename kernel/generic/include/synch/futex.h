// Futexes: wait queues named by the physical address of a word in user memory, so that tasks
// sharing the memory meet at the same queue whatever their virtual addresses.
#pragma once

#include <typedefs.h>
#include <adt/list.h>
#include <synch/waitq.h>

constexpr size_t FUTEX_HT_SIZE = 1024;
// A task references at most this many futexes; a new one beyond answers ENOMEM.
constexpr size_t FUTEX_TASK_MAX = 4096;

struct futex_t {
	uint64_t paddr;  // frame address plus the offset within the page
	waitq_t wq;
	link_t ht_link;     // in futex_ht
	uint64_t refcount;  // tasks holding it; under futex_ht_lock
	bool pinned;        // holds a reference on its frame, dropped when the futex goes
};

void futex_init();
// Drops the current task's references; the last user thread calls it on its way out.
void futex_cleanup();
// The futex of a physical address, created if needed and recorded in the current task. pin
// says the caller holds a frame reference for it, which the futex takes over or drops.
[[nodiscard]] futex_t *futex_find(uint64_t paddr, bool pin);

sysarg_t sys_futex_sleep(uintptr_t uaddr);
sysarg_t sys_futex_wakeup(uintptr_t uaddr);
