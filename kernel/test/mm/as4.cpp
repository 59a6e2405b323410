// The TSB of an address space outside the kernel's locked page: its permanent translation comes
// and goes with the space on this processor, and the kernel's own 8 KiB translations of it are
// demapped before the next install exactly when the kernel touched it while it was away.
#include <arch/mm/as.h>
#include <arch/mm/tsb.h>
#include <cpu.h>
#include <mm/as.h>
#include <mm/tlb.h>
#include <test.h>
#include <the.h>

namespace {

// The kernel's locked 4 MiB page, where a TSB needs no translation of its own.
constexpr uintptr_t KERNEL_PAGE_BASE = 0x400000;
constexpr uintptr_t KERNEL_PAGE_END = 0x800000;
constexpr size_t MAX_SPACES = 64;

bool outside_kernel_page(const as_t *as)
{
	uintptr_t va = reinterpret_cast<uintptr_t>(as->arch.tsb);
	return va + TSB_SIZE <= KERNEL_PAGE_BASE || va >= KERNEL_PAGE_END;
}

struct state {
	const char *when;
	bool mapped;
	bool stale;
};

const char *expect(const as_t *as, uint64_t bit, const state &s)
{
	bool mapped = (as->arch.tsb_mapped_cpus & bit) != 0;
	bool stale = (as->arch.tsb_stale_cpus & bit) != 0;
	if (mapped == s.mapped && stale == s.stale)
		return nullptr;
	TPRINTF("%s: permanent translation %s, 8 KiB translations %s\n", s.when,
	    mapped ? "installed" : "absent", stale ? "possible" : "none");
	return "The TSB's translations are not where its installs and touches left them";
}

}  // namespace

const char *test_as4()
{
	// Spaces are made until one's TSB lies outside the kernel page: the kernel page fills up
	// with the first few.
	as_t *spaces[MAX_SPACES];
	size_t made = 0;
	as_t *as = nullptr;
	while (made < MAX_SPACES && !as) {
		spaces[made] = as_create(0);
		as_hold(spaces[made]);
		if (outside_kernel_page(spaces[made]))
			as = spaces[made];
		made++;
	}
	const char *err = as ? nullptr : "No address space got a TSB outside the kernel page";

	if (!err) {
		uint64_t bit = 1ull << (CPU->id % 64);
		ipl_t ipl = interrupts_disable();
		as_t *orig = AS;
		// A new TSB may have translations of what its frames were before.
		err = expect(as, bit, {"new", false, true});
		if (!err) {
			as_switch(orig, as);
			err = expect(as, bit, {"installed", true, false});
		}
		if (!err) {
			tsb_invalidate(as, 0, 1);
			err = expect(as, bit, {"touched while installed", true, false});
		}
		if (!err) {
			as_switch(as, orig);
			err = expect(as, bit, {"left untouched", false, false});
		}
		if (!err) {
			as_switch(orig, as);
			as_switch(as, orig);
			err = expect(as, bit, {"back and left again", false, false});
		}
		if (!err) {
			tsb_invalidate(as, 0, 1);
			err = expect(as, bit, {"touched while away", false, true});
		}
		if (!err) {
			as_switch(orig, as);
			err = expect(as, bit, {"installed after the touch", true, false});
			as_switch(as, orig);
		}
		interrupts_restore(ipl);
	}

	for (size_t i = 0; i < made; i++)
		as_release(spaces[i]);
	return err;
}
