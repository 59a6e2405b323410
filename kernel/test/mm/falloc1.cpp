// Frame allocator test 1: every order allocated to exhaustion (or a limit) and freed, repeatedly.
#include <arch/mm/page.h>
#include <mm/frame.h>
#include <test.h>

#include "mm_test.h"

namespace {

constexpr size_t MAX_BLOCKS = 1024;
constexpr uint8_t MAX_ORDER = 8;
constexpr int TEST_RUNS = 2;

uintptr_t blocks[MAX_BLOCKS];

}  // namespace

const char *test_falloc1()
{
	mm_test_reclaim_all();
	const uint64_t start = mm_test_free_frames();

	for (int run = 0; run < TEST_RUNS; run++) {
		for (uint8_t order = 0; order <= MAX_ORDER; order++) {
			TPRINTF("Allocating blocks of 2^%u frames...", static_cast<unsigned>(order));
			size_t allocated = 0;
			while (allocated < MAX_BLOCKS) {
				uintptr_t ka = frame_alloc(order, FRAME_ATOMIC | FRAME_KA);
				if (!ka)
					break;
				uintptr_t pa = KA2PA(ka);
				if (pa == 0)
					return "Physical address 0 handed out";
				if (ADDR2PFN(pa) % (pfn_t{1} << order) != 0)
					return "Block not aligned to its order";
				blocks[allocated++] = ka;
			}
			TPRINTF(" %zu blocks\n", allocated);

			if (allocated == 0)
				return "No block of this order could be allocated";
			if (mm_test_free_frames() + allocated * (size_t{1} << order) != start)
				return "Free frame count does not match the allocations";

			// Give them back in a different order from the one they came in.
			for (size_t i = 0; i < allocated; i += 2)
				frame_free(KA2PA(blocks[i]));
			for (size_t i = 1; i < allocated; i += 2)
				frame_free(KA2PA(blocks[i]));

			if (mm_test_free_frames() != start)
				return "Free frame count not back at its start value";
		}
	}

	return nullptr;
}
