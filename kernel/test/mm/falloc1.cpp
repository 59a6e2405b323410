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
			TPRINTF("Allocating blocks of 2^%u frames...",
			    static_cast<unsigned>(order));
			size_t allocated = 0;
			while (allocated < MAX_BLOCKS) {
				// Physical addresses, so that a block at the null kernel address
				// would show.
				uintptr_t pa = frame_alloc(order, FRAME_ATOMIC);
				if (!pa)
					break;
				if (PA2KA(pa) == 0)
					return "The frame at the null kernel address handed out";
				if (ADDR2PFN(pa) % (pfn_t{1} << order) != 0)
					return "Block not aligned to its order";
				blocks[allocated++] = pa;
			}
			TPRINTF(" %zu blocks\n", allocated);

			if (allocated == 0)
				return "No block of this order could be allocated";
			if (mm_test_free_frames() + allocated * (size_t{1} << order) != start)
				return "Free frame count does not match the allocations";

			// Give them back in a different order from the one they came in.
			for (size_t i = 0; i < allocated; i += 2)
				frame_free(blocks[i]);
			for (size_t i = 1; i < allocated; i += 2)
				frame_free(blocks[i]);

			if (mm_test_free_frames() != start)
				return "Free frame count not back at its start value";
		}
	}

	// Every frame there is, chained through the frames themselves: none is the null one.
	uintptr_t chain = 0;
	size_t all = 0;
	while (uintptr_t pa = frame_alloc(0, FRAME_ATOMIC)) {
		if (PA2KA(pa) == 0)
			return "The frame at the null kernel address handed out";
		*reinterpret_cast<uintptr_t *>(PA2KA(pa)) = chain;
		chain = pa;
		all++;
	}
	TPRINTF("All %zu free frames taken\n", all);
	if (all != start || mm_test_free_frames() != 0)
		return "Not every free frame could be allocated";
	while (chain) {
		uintptr_t next = *reinterpret_cast<uintptr_t *>(PA2KA(chain));
		frame_free(chain);
		chain = next;
	}
	if (mm_test_free_frames() != start)
		return "Free frame count not back at its start value";

	return nullptr;
}
