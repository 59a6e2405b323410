// What virtual memory costs, in machine instructions (the tick counter advances one per
// instruction on the virtual clock): a first-touch anonymous fault with its zero fill, a TLB miss
// filled from the page hash, one the TSB serves, a one-page area's creation and destruction, and
// a switch between two user address spaces.
#include <arch/asm.h>
#include <mm/as.h>
#include <mm/page.h>
#include <mm/tlb.h>
#include <print.h>
#include <syscall/copy.h>
#include <the.h>

#include "mm/vm_test.h"

namespace {

constexpr uintptr_t BASE = 0x10000000;
constexpr size_t PAGES = 256;
constexpr unsigned long AREA_REPS = 500;
constexpr unsigned long SWITCH_REPS = 2000;
constexpr unsigned RW = AS_AREA_READ | AS_AREA_WRITE | AS_AREA_CACHEABLE;

uint64_t ticks()
{
	return tick_read() & ~(1ul << 63);
}

void report(const char *what, uint64_t total, unsigned long n)
{
	printf("bench: %s: %lu.%02lu instructions\n", what, total / n, (total % n) * 100 / n);
}

// Reads one double word of every page; the instructions it took.
uint64_t read_pages()
{
	uint64_t v;
	uint64_t t0 = ticks();
	for (size_t i = 0; i < PAGES; i++)
		(void) copy_from_uspace(&v, reinterpret_cast<void *>(BASE + i * PAGE_SIZE),
		    sizeof(v));
	return ticks() - t0;
}

// Forgets the translations in the TLB, the TSB or both.
void forget(bool tsb_too)
{
	ipl_t ipl = interrupts_disable();
	tlb_invalidate_asid(AS->asid);
	interrupts_restore(ipl);
	if (tsb_too)
		tsb_invalidate(AS, BASE, PAGES);
}

void faults(void *)
{
	uint64_t first = read_pages();
	// With every translation in the TLB (the machine's TLB holds 64 per side, so the later half
	// is measured again after a pass over it alone would not help): the copy's own cost.
	uint64_t hot = 0;
	for (size_t i = 0; i < 4; i++) {
		uint64_t v;
		uint64_t t0 = ticks();
		(void) copy_from_uspace(&v, reinterpret_cast<void *>(BASE), sizeof(v));
		hot += ticks() - t0;
	}
	hot /= 4;
	forget(true);
	uint64_t hash = read_pages();
	forget(false);
	uint64_t tsb = read_pages();

	report("anonymous first-touch fault (read, 8 KiB zero fill)", first - hot * PAGES, PAGES);
	report("TLB miss filled from the page hash", hash - hot * PAGES, PAGES);
	report("TLB miss served by the TSB", tsb > hot * PAGES ? tsb - hot * PAGES : 0, PAGES);
	report("user copy of 8 bytes, translation in the TLB", hot, 1);
}

}  // namespace

extern "C" uint64_t vm_bench_probe()
{
	as_t *a = as_create(0);
	as_t *b = as_create(0);
	as_hold(a);
	as_hold(b);
	if (!as_area_create(a, RW, PAGES * PAGE_SIZE, BASE, AS_AREA_ATTR_NONE, &anon_backend,
	        nullptr))
		return 1;
	vm_test_run_in(a, faults, nullptr);

	// One page, created and destroyed.
	uint64_t t0 = ticks();
	for (unsigned long i = 0; i < AREA_REPS; i++) {
		(void) as_area_create(b, RW, PAGE_SIZE, BASE, AS_AREA_ATTR_NONE, &anon_backend,
		    nullptr);
		(void) as_area_destroy(b, BASE);
	}
	report("as_area_create + as_area_destroy, one page", ticks() - t0, AREA_REPS);

	// Two user spaces in turn on this processor, each with its ASID after the first round.
	ipl_t ipl = interrupts_disable();
	as_t *orig = AS;
	as_switch(orig, a);
	as_switch(a, b);
	t0 = ticks();
	for (unsigned long i = 0; i < SWITCH_REPS; i++) {
		as_switch(b, a);
		as_switch(a, b);
	}
	uint64_t t1 = ticks();
	as_switch(b, orig);
	interrupts_restore(ipl);
	report("as_switch between two user address spaces", t1 - t0, 2 * SWITCH_REPS);

	as_release(a);
	as_release(b);
	return 0;
}
