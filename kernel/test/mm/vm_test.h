// Helpers of the virtual-memory self-tests: running code inside a user address space, and the
// free frames and slab objects before and after.
#pragma once

#include <adt/list.h>
#include <mm/as.h>
#include <mm/page.h>
#include <mm/slab.h>
#include <proc/task.h>
#include <proc/thread.h>

#include <test.h>

#include "mm_test.h"

// Runs fn(arg) in a kernel thread of a new task over as: the scheduler installs as for it.
inline void vm_test_run_in(as_t *as, void (*fn)(void *), void *arg)
{
	task_t *task = task_create(as, "vmtest");
	thread_t *thread = thread_create(fn, arg, task, 0, "vmtest", false);
	// The thread holds the task from here on.
	task_release(task);
	thread_ready(thread);
	(void) thread_join(thread);
	thread_detach(thread);
}

// Free frames, ASIDs handed out and the objects in use of the heap's caches and of "as_slab",
// with the magazines emptied.
struct vm_test_usage {
	static constexpr size_t CACHES = SLAB_MALLOC_CACHES + 1;
	uint64_t free_frames;
	uint64_t asids;
	size_t caches;
	slab_cache_t *cache[CACHES];
	long objs[CACHES];

	void take()
	{
		mm_test_reclaim_all();
		free_frames = mm_test_free_frames();
		asids = asids_allocated;
		caches = 0;
		for (size_t i = 0; i < CACHES; i++) {
			slab_cache_t *c = i < SLAB_MALLOC_CACHES ? malloc_caches[i] : as_slab;
			cache[caches] = c;
			objs[caches] = static_cast<long>(atomic_get(&c->allocated_objs));
			caches++;
		}
	}

	// Null when nothing is held any more than at the start, else what is.
	const char *compare(const vm_test_usage &start) const
	{
		if (free_frames != start.free_frames) {
			TPRINTF("free frames %lu, at the start %lu\n",
			    static_cast<unsigned long>(free_frames),
			    static_cast<unsigned long>(start.free_frames));
			return "Free frame count differs from its start";
		}
		if (asids != start.asids) {
			TPRINTF("ASIDs allocated %lu, at the start %lu\n",
			    static_cast<unsigned long>(asids),
			    static_cast<unsigned long>(start.asids));
			return "An address space kept its ASID";
		}
		for (size_t i = 0; i < start.caches && i < caches; i++) {
			if (cache[i] == start.cache[i] && objs[i] != start.objs[i]) {
				TPRINTF("%s: %ld objects, at the start %ld\n", cache[i]->name,
				    objs[i], start.objs[i]);
				return "Slab object count differs from its start";
			}
		}
		return nullptr;
	}
};

// Runs body; its error, else what it left held that was not held before it.
inline const char *vm_test_without_leaks(const char *(*body)())
{
	vm_test_usage start, end;
	start.take();
	const char *err = body();
	end.take();
	if (!err)
		err = end.compare(start);
	return err;
}

// Position-independent user code of the tests (vm_user.S).
extern "C" char vm_user_touch[], vm_user_write_ro[], vm_user_deep[], vm_user_touch_end[];
