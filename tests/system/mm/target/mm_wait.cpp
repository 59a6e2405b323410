// The memory-wait image's end of boot: a thread that finds no frames sleeps until another thread
// frees some, then gets its frame.
#include <arch/mm/page.h>
#include <main/halt.h>
#include <mm/frame.h>
#include <mm/slab.h>
#include <print.h>
#include <proc/scheduler.h>
#include <proc/task.h>
#include <proc/thread.h>

namespace {

uintptr_t chain;  // every frame taken, linked through the frames themselves
size_t taken;
volatile bool exhausted;

void take_everything()
{
	while (uintptr_t pa = frame_alloc(0, FRAME_ATOMIC)) {
		*reinterpret_cast<uintptr_t *>(PA2KA(pa)) = chain;
		chain = pa;
		taken++;
	}
}

void give_back(size_t count)
{
	for (size_t i = 0; i < count && chain; i++) {
		uintptr_t next = *reinterpret_cast<uintptr_t *>(PA2KA(chain));
		frame_free(chain);
		chain = next;
		taken--;
	}
}

// Twice: waits until the waiter has taken every frame (and gone to sleep), then frees some.
void freer(void *)
{
	for (int round = 0; round < 2; round++) {
		while (!exhausted)
			thread_usleep(10000);
		thread_usleep(10000);
		printf("freer: giving back 8 frames\n");
		exhausted = false;
		give_back(8);
	}
}

void waiter(void *arg)
{
	auto *task = static_cast<task_t *>(arg);
	// Created while memory lasts: making a thread needs memory too.
	thread_t *t = thread_create(freer, nullptr, task, 0, "freer", false);
	if (!t) {
		printf("memwait: cannot create the freer\n");
		halt();
	}
	thread_ready(t);

	take_everything();
	printf("waiter: took %zu frames\n", taken);
	exhausted = true;

	uintptr_t pa = frame_alloc(0, 0);  // sleeps until the freer has freed
	printf("waiter: got a frame: %s\n", pa ? "yes" : "no");
	if (pa)
		frame_free(pa);

	// The heap waits the same way, inside the slab allocator.
	take_everything();
	slab_reclaim(SLAB_RECLAIM_ALL);
	take_everything();
	printf("waiter: took %zu frames\n", taken);
	exhausted = true;
	void *obj = malloc(3000, 0);
	printf("waiter: got a heap block: %s\n", obj ? "yes" : "no");
	free(obj);

	give_back(taken);
	printf("memwait: done\n");
	halt();
}

}  // namespace

void boot_selftest()
{
	task_t *kernel = task_create(nullptr, "kernel");
	if (!kernel)
		panic("Cannot create kernel task.");
	thread_t *t = thread_create(waiter, kernel, kernel, 0, "waiter", true);
	if (!t)
		panic("Cannot create the waiter.");
	thread_ready(t);
	scheduler();
}
