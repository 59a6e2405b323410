// Areas of a user address space: every refusal of creation, resizing, re-flagging, destruction
// and the search for unmapped space, with frames and heap objects back where they started.
#include <abi/errno.h>
#include <mm/as.h>
#include <mm/frame.h>
#include <test.h>

#include "vm_test.h"

namespace {

constexpr unsigned RW = AS_AREA_READ | AS_AREA_WRITE | AS_AREA_CACHEABLE;
constexpr unsigned RX = AS_AREA_READ | AS_AREA_EXEC | AS_AREA_CACHEABLE;
constexpr uintptr_t P = PAGE_SIZE;
constexpr uintptr_t B = 0x1000000;  // the areas of the test lie from here on

bool create(as_t *as, unsigned flags, size_t size, uintptr_t base)
{
	return as_area_create(as, flags, size, base, AS_AREA_ATTR_NONE, &anon_backend, nullptr) !=
	    nullptr;
}

const char *creation(as_t *as)
{
	struct {
		const char *what;
		unsigned flags;
		size_t size;
		uintptr_t base;
		bool ok;
	} rows[] = {
	    {"page 0", RW, PAGE_SIZE, 0, false},
	    {"first page after page 0", RW, PAGE_SIZE, PAGE_SIZE, true},
	    {"zero size", RW, 0, B, false},
	    {"misaligned base", RW, PAGE_SIZE, B + 1, false},
	    {"writable and executable", AS_AREA_WRITE | AS_AREA_EXEC, PAGE_SIZE, B, false},
	    {"one byte is one page", RX, 1, B, true},
	    {"a gap of one page, then one", RW, PAGE_SIZE, B + 2 * P, true},
	    {"overlapping its start", RW, 2 * PAGE_SIZE, B - P, false},
	    {"touching its start", RW, PAGE_SIZE, B - P, true},
	    {"inside another", RW, 1, B + 2 * P + 8, false},
	    {"wrapping past the top", RW, 4 * PAGE_SIZE, UINTPTR_MAX - 2 * PAGE_SIZE + 1, false},
	    {"ending at the top", RW, 2 * PAGE_SIZE, UINTPTR_MAX - 2 * PAGE_SIZE + 1, true},
	    {"below the one at the top", RW, 2 * PAGE_SIZE, UINTPTR_MAX - 3 * PAGE_SIZE + 1, false},
	    {"across the address hole", RW, 4 * PAGE_SIZE, VA_HOLE_START - 2 * PAGE_SIZE, false},
	};
	for (auto &r : rows) {
		if (create(as, r.flags, r.size, r.base) != r.ok) {
			TPRINTF("area %s: %s\n", r.what, r.ok ? "refused" : "created");
			return "Area creation answered wrong";
		}
	}
	return nullptr;
}

const char *changes(as_t *as)
{
	// P, B - P, B, B + 2P (one page each) and the top two pages exist.
	struct {
		const char *what;
		int rc;
		int expected;
	} rows[] = {
	    {"resize of no area", as_area_resize(as, B + 40 * P, PAGE_SIZE, 0), ENOENT},
	    {"growth into the neighbour", as_area_resize(as, B, 2 * PAGE_SIZE + 1, 0),
	        EADDRNOTAVAIL},
	    {"growth into free space", as_area_resize(as, B + 2 * P, 3 * PAGE_SIZE, 0), EOK},
	    {"resize measured from the base", as_area_resize(as, B + 3 * P, PAGE_SIZE, 0), EOK},
	    {"resize to nothing", as_area_resize(as, B + 2 * P, 0, 0), EPERM},
	    {"growth past the top", as_area_resize(as, UINTPTR_MAX - 1, 3 * PAGE_SIZE, 0),
	        EADDRNOTAVAIL},
	    {"flags of no area", as_area_change_flags(as, RW, B + 40 * P), ENOENT},
	    {"writable and executable flags", as_area_change_flags(as, RW | AS_AREA_EXEC, B),
	        EPERM},
	    {"flags", as_area_change_flags(as, RW, B), EOK},
	    {"destroy of no area", as_area_destroy(as, B + 40 * P), ENOENT},
	};
	for (auto &r : rows) {
		if (r.rc != r.expected) {
			TPRINTF("%s: %d, expected %d\n", r.what, r.rc, r.expected);
			return "Area change answered wrong";
		}
	}
	// The resized area spans two pages now: its second page conflicts.
	if (create(as, RW, PAGE_SIZE, B + 3 * P))
		return "Resized area does not cover its new extent";
	return nullptr;
}

const char *unmapped(as_t *as)
{
	struct {
		uintptr_t base;
		size_t size;
		uintptr_t expected;
	} rows[] = {
	    {B + 20 * P + 1, PAGE_SIZE, B + 21 * P},  // rounded up, free
	    {B, PAGE_SIZE, B + P},                    // taken: the end of the first area that fits
	    {B, 2 * PAGE_SIZE, B + 4 * P},            // the gap after B is one page
	    {B - P, 1, B + P},                        // at or above the base
	    {B, 0, 0},
	};
	for (auto &r : rows) {
		uintptr_t got = as_get_unmapped_area(as, r.base, r.size);
		if (got != r.expected) {
			TPRINTF("unmapped area at %#lx for %zu bytes: %#lx, expected %#lx\n",
			    r.base, r.size, got, r.expected);
			return "Unmapped-area search answered wrong";
		}
	}
	return nullptr;
}

const char *partial(as_t *as)
{
	// A partial area is being set up or torn down: nothing may change it.
	if (!as_area_create(as, RW, PAGE_SIZE, B + 60 * P, AS_AREA_ATTR_PARTIAL, &anon_backend,
	        nullptr))
		return "Cannot create a partial area";
	if (as_area_resize(as, B + 60 * P, 2 * PAGE_SIZE, 0) != ENOENT ||
	    as_area_change_flags(as, RW, B + 60 * P) != ENOENT ||
	    as_area_destroy(as, B + 60 * P) != ENOENT)
		return "A partial area was changed";
	return nullptr;
}

const char *body()
{
	as_t *as = as_create(0);
	as_hold(as);
	const char *err = creation(as);
	if (!err)
		err = changes(as);
	if (!err)
		err = unmapped(as);
	if (!err)
		err = partial(as);
	if (!err) {
		as_area_info_t *info;
		size_t size;
		as_get_area_info(as, &info, &size);
		if (size != 6 * sizeof(as_area_info_t) || info[0].start_addr != PAGE_SIZE ||
		    info[3].start_addr != B + 2 * P || info[3].size != 2 * PAGE_SIZE ||
		    info[5].start_addr != UINTPTR_MAX - 2 * PAGE_SIZE + 1)
			err = "Area information wrong";
		free(info);
	}
	if (!err && (as_area_destroy(as, B) != EOK || as_area_destroy(as, B) != ENOENT))
		err = "Destroy answered wrong";
	// The rest, the partial area among them, goes with the address space.
	as_release(as);
	return err;
}

}  // namespace

const char *test_as1()
{
	return vm_test_without_leaks(body);
}
