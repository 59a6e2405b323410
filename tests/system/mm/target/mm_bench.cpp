// The memory benchmark image's end of boot: the cost of frame and slab allocation, in instructions
// (the tick counter advances one per instruction on the machine's virtual clock).
#include <arch/asm.h>
#include <mm/frame.h>
#include <mm/slab.h>
#include <print.h>

namespace {

constexpr unsigned long REPS = 20000;
constexpr unsigned long HELD = 1000;

uintptr_t held[HELD];
void *objs[HELD];

// The counter's top bit is not part of the count.
uint64_t ticks()
{
	return tick_read() & ~(1ul << 63);
}

void report(const char *what, uint64_t t0, uint64_t t1, unsigned long n)
{
	unsigned long total = t1 - t0;
	printf("bench: %s: %lu.%02lu instructions\n", what, total / n, (total % n) * 100 / n);
}

}  // namespace

void boot_selftest()
{
	// Order 0 frames: the pair, then allocations and frees on their own.
	frame_free(frame_alloc(0, FRAME_ATOMIC));
	uint64_t t0 = ticks();
	for (unsigned long i = 0; i < REPS; i++)
		frame_free(frame_alloc(0, FRAME_ATOMIC));
	uint64_t t1 = ticks();
	report("frame_alloc+frame_free order 0", t0, t1, REPS);

	t0 = ticks();
	for (unsigned long i = 0; i < HELD; i++)
		held[i] = frame_alloc(0, FRAME_ATOMIC);
	t1 = ticks();
	report("frame_alloc order 0", t0, t1, HELD);
	t0 = ticks();
	for (unsigned long i = 0; i < HELD; i++)
		frame_free(held[i]);
	t1 = ticks();
	report("frame_free order 0", t0, t1, HELD);

	// A small cache whose processor magazines are warm: every pair stays in the magazines.
	slab_cache_t *cache = slab_cache_create("bench_cache", 64, 0, nullptr, nullptr, 0);
	for (int i = 0; i < 4; i++)
		objs[i] = slab_alloc(cache, FRAME_ATOMIC);
	for (int i = 0; i < 4; i++)
		slab_free(cache, objs[i]);
	t0 = ticks();
	for (unsigned long i = 0; i < REPS; i++)
		slab_free(cache, slab_alloc(cache, FRAME_ATOMIC));
	t1 = ticks();
	report("slab_alloc+slab_free warm magazine", t0, t1, REPS);

	// The slab layer without magazines, for comparison.
	slab_cache_t *plain =
	    slab_cache_create("bench_plain", 64, 0, nullptr, nullptr, SLAB_CACHE_NOMAGAZINE);
	void *keep = slab_alloc(plain, FRAME_ATOMIC);  // keeps the slab from going back each time
	t0 = ticks();
	for (unsigned long i = 0; i < REPS; i++)
		slab_free(plain, slab_alloc(plain, FRAME_ATOMIC));
	t1 = ticks();
	report("slab_alloc+slab_free no magazines", t0, t1, REPS);
	slab_free(plain, keep);

	t0 = ticks();
	for (unsigned long i = 0; i < REPS; i++)
		free(malloc(100, FRAME_ATOMIC));
	t1 = ticks();
	report("malloc+free 100 bytes", t0, t1, REPS);

	slab_cache_destroy(cache);
	slab_cache_destroy(plain);
}
