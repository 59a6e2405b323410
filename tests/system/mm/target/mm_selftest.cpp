// The memory test image's end of boot: the memory self-tests, then the zone and cache listings.
#include <mm/frame.h>
#include <mm/slab.h>
#include <print.h>
#include <test.h>

// The kernel console's tests table defines the real one once it is part of the image.
__attribute__((weak)) bool test_quiet = true;

namespace {

uint64_t free_frames()
{
	uint64_t total, unavail, busy, free_bytes;
	zones_stats(&total, &unavail, &busy, &free_bytes);
	return free_bytes / FRAME_SIZE;
}

}  // namespace

void boot_selftest()
{
	struct {
		const char *name;
		test_entry_t entry;
	} const tests_to_run[] = {
	    {"falloc1", test_falloc1},
	    {"falloc2", test_falloc2},
	    {"slab1", test_slab1},
	    {"slab2", test_slab2},
	};

	printf("free frames: %lu\n", static_cast<unsigned long>(free_frames()));
	for (auto &t : tests_to_run) {
		const char *res = t.entry();
		printf("%s: %s\n", t.name, res ? res : "ok");
	}
	printf("free frames: %lu\n", static_cast<unsigned long>(free_frames()));

	zones_print_list();
	zone_print_one(0);
	slab_print_list();
}
