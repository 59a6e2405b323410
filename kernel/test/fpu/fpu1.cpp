// The FPU: several kernel threads compute with doubles at once, in the same registers, for many
// time slices, with their values left in the registers between slices; each thread's values must
// survive lazy switching to the others'. The kernel is built without floating point, so the
// computations are written in assembly. The platform's fp_disabled handler gives the unit to user
// threads only (the kernel itself never uses it), so these kernel threads ask the scheduler for it
// as that trap does, with interrupts off while they compute.
#include <cpu.h>
#include <arch/asm.h>
#include <proc/scheduler.h>
#include <atomic.h>
#include <proc/thread.h>
#include <synch/synch.h>
#include <test.h>
#include <the.h>

#define THREADS 4
#define TERMS 25000  // per slice: about a third of a time slice

static atomic_t fpu1_failed;

#define SLICES 40

// Gives this thread the unit, loading its own registers if another thread used them meanwhile.
// Interrupts stay off until fpu1_give, so nothing takes the unit away in between.
static ipl_t fpu1_take()
{
	ipl_t ipl = interrupts_disable();
	if (CPU->fpu_owner != THREAD || !THREAD->fpu_context_engaged)
		scheduler_fpu_lazy_request();
	return ipl;
}

static void fpu1_give(ipl_t ipl)
{
	interrupts_restore(ipl);
}

// Sums step * k for k = 1..SLICES * terms in double precision. Every partial sum is an integer
// below 2^53, so the result is exact; it comes back converted to an integer. Between slices the
// state (step %f0, 1.0 %f2, sum %f4, k %f6) stays only in the registers, and other threads run.
static int64_t fpu1_series(int64_t step, uint64_t terms)
{
	int64_t one = 1;
	int64_t zero = 0;
	int64_t result;

	ipl_t ipl = fpu1_take();
	asm volatile("ldd [%0], %%f0\n\t"
	             "fxtod %%f0, %%f0\n\t"
	             "ldd [%1], %%f2\n\t"
	             "fxtod %%f2, %%f2\n\t"
	             "ldd [%2], %%f4\n\t"
	             "fxtod %%f4, %%f4\n\t"
	             "fmovd %%f4, %%f6\n\t"
	             :
	             : "r"(&step), "r"(&one), "r"(&zero)
	             : "memory");
	fpu1_give(ipl);

	for (unsigned slice = 0; slice < SLICES; slice++) {
		uint64_t n = terms;
		ipl = fpu1_take();
		asm volatile("1:\n\t"
		             "faddd %%f6, %%f2, %%f6\n\t"
		             "fmuld %%f0, %%f6, %%f8\n\t"
		             "faddd %%f4, %%f8, %%f4\n\t"
		             "subcc %0, 1, %0\n\t"
		             "bne,pt %%xcc, 1b\n\t"
		             " nop\n\t"
		             : "+r"(n)
		             :
		             : "cc");
		fpu1_give(ipl);
	}

	ipl = fpu1_take();
	asm volatile("fdtox %%f4, %%f4\n\t"
	             "std %%f4, [%0]\n\t"
	             :
	             : "r"(&result)
	             : "memory");
	fpu1_give(ipl);
	return result;
}

// Division, square root, negation and single precision: sqrt((3s / s)^2 * 16) = 12, negated and
// divided by 4 gives -3; s / 2 in single precision doubled gives s again.
static bool fpu1_ops(int64_t step)
{
	int64_t three_step = 3 * step;
	int64_t sixteen = 16;
	int64_t four = 4;
	int64_t two = 2;
	int64_t root;
	int64_t quarter;
	int32_t twice;
	int32_t step32 = static_cast<int32_t>(step);
	ipl_t ipl = fpu1_take();
	asm volatile("ldd [%3], %%f10\n\t"
	             "fxtod %%f10, %%f10\n\t"  // 3s
	             "ldd [%4], %%f12\n\t"
	             "fxtod %%f12, %%f12\n\t"         // s
	             "fdivd %%f10, %%f12, %%f14\n\t"  // q = 3
	             "fmuld %%f14, %%f14, %%f14\n\t"
	             "ldd [%5], %%f16\n\t"
	             "fxtod %%f16, %%f16\n\t"
	             "fmuld %%f14, %%f16, %%f14\n\t"
	             "fsqrtd %%f14, %%f14\n\t"  // 12
	             "fdtox %%f14, %%f18\n\t"
	             "std %%f18, [%0]\n\t"
	             "fnegd %%f14, %%f14\n\t"
	             "ldd [%6], %%f16\n\t"
	             "fxtod %%f16, %%f16\n\t"
	             "fdivd %%f14, %%f16, %%f14\n\t"  // -3
	             "fdtox %%f14, %%f14\n\t"
	             "std %%f14, [%1]\n\t"
	             "ld [%7], %%f20\n\t"
	             "fitos %%f20, %%f20\n\t"  // s in single precision
	             "ldd [%8], %%f16\n\t"
	             "fxtos %%f16, %%f21\n\t"  // 2.0f
	             "fdivs %%f20, %%f21, %%f20\n\t"
	             "fmuls %%f20, %%f21, %%f20\n\t"
	             "fstoi %%f20, %%f20\n\t"
	             "st %%f20, [%2]\n\t"
	             :
	             : "r"(&root), "r"(&quarter), "r"(&twice), "r"(&three_step), "r"(&step),
	             "r"(&sixteen), "r"(&four), "r"(&step32), "r"(&two)
	             : "memory");
	fpu1_give(ipl);
	return root == 12 && quarter == -3 && twice == step32;
}

static void fpu1_thread(void *arg)
{
	int64_t step = static_cast<int64_t>(reinterpret_cast<uintptr_t>(arg));
	int64_t total = static_cast<int64_t>(TERMS) * SLICES;
	int64_t expected = step * total * (total + 1) / 2;
	if (fpu1_series(step, TERMS) != expected)
		atomic_inc(&fpu1_failed);
	if (!fpu1_ops(step))
		atomic_inc(&fpu1_failed);
}

const char *test_fpu1()
{
	thread_t *threads[THREADS];
	atomic_set(&fpu1_failed, 0);
	const char *err = nullptr;

	// Each starts as soon as it exists; on a failure the ones started are still joined.
	unsigned created = 0;
	for (; created < THREADS; created++) {
		threads[created] = thread_create(fpu1_thread,
		    reinterpret_cast<void *>(static_cast<uintptr_t>(created + 1)), TASK, 0, "fpu1",
		    false);
		if (threads[created] == nullptr) {
			err = "Cannot create thread";
			break;
		}
		thread_ready(threads[created]);
	}

	// This thread computes meanwhile too.
	fpu1_thread(reinterpret_cast<void *>(static_cast<uintptr_t>(THREADS + 1)));

	for (unsigned i = 0; i < created; i++) {
		if (!SYNCH_OK(thread_join(threads[i])))
			err = "Join failed";
		thread_detach(threads[i]);
	}
	if (err)
		return err;

	TPRINTF("%d threads computed with the FPU, %lu wrong results\n", THREADS + 1,
	    static_cast<unsigned long>(atomic_get(&fpu1_failed)));
	return atomic_get(&fpu1_failed) == 0 ? nullptr : "Wrong floating-point result";
}
