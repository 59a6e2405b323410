// Frame allocator test 2: blocks of mixed orders filled with their own patterns, references, free.
#include <arch/mm/page.h>
#include <lib/memfnc.h>
#include <mm/frame.h>
#include <test.h>

#include "mm_test.h"

namespace {

constexpr size_t BLOCKS = 96;

struct block_t {
	uintptr_t ka;
	uint8_t order;
};

block_t blocks[BLOCKS];

// A small deterministic generator: the pattern is reproducible from the seed.
uint64_t next(uint64_t &state)
{
	state = state * 6364136223846793005ull + 1442695040888963407ull;
	return state >> 33;
}

uint8_t fill_of(size_t i)
{
	return static_cast<uint8_t>(0x11 * (i % 15 + 1));
}

bool check(const block_t &b, uint8_t fill)
{
	auto *p = reinterpret_cast<const uint8_t *>(b.ka);
	size_t size = FRAMES2SIZE(size_t{1} << b.order);
	for (size_t k = 0; k < size; k += 61) {
		if (p[k] != fill)
			return false;
	}
	return p[size - 1] == fill;
}

}  // namespace

const char *test_falloc2()
{
	mm_test_reclaim_all();
	const uint64_t start = mm_test_free_frames();
	uint64_t state = 0x5eed;

	size_t held = 0;
	for (size_t i = 0; i < BLOCKS; i++) {
		uint8_t order = static_cast<uint8_t>(next(state) % 5);
		uintptr_t ka = frame_alloc(order, FRAME_ATOMIC | FRAME_KA);
		if (!ka)
			return "Could not allocate a block";
		blocks[i] = {ka, order};
		memsetb(reinterpret_cast<void *>(ka), FRAMES2SIZE(size_t{1} << order), fill_of(i));
		held += size_t{1} << order;
	}
	TPRINTF("Holding %zu frames in %zu blocks\n", held, BLOCKS);

	if (mm_test_free_frames() + held != start)
		return "Free frame count does not match the allocations";

	// No block overlaps another: every one still holds its own pattern.
	for (size_t i = 0; i < BLOCKS; i++) {
		if (!check(blocks[i], fill_of(i)))
			return "Block contents overwritten";
	}

	// A block with two references survives the first free.
	frame_reference_add(ADDR2PFN(KA2PA(blocks[0].ka)));
	frame_free(KA2PA(blocks[0].ka));
	if (mm_test_free_frames() + held != start)
		return "A referenced block was freed early";
	if (!check(blocks[0], fill_of(0)))
		return "A referenced block lost its contents";

	// Free every third block, allocate replacements, then free everything.
	for (size_t i = 0; i < BLOCKS; i += 3) {
		frame_free(KA2PA(blocks[i].ka));
		held -= size_t{1} << blocks[i].order;
	}
	for (size_t i = 0; i < BLOCKS; i += 3) {
		uintptr_t ka = frame_alloc(blocks[i].order, FRAME_ATOMIC | FRAME_KA);
		if (!ka)
			return "Could not allocate a replacement block";
		blocks[i].ka = ka;
		memsetb(reinterpret_cast<void *>(ka), FRAMES2SIZE(size_t{1} << blocks[i].order),
		    0xff);
		held += size_t{1} << blocks[i].order;
	}
	for (size_t i = 0; i < BLOCKS; i++) {
		if (!check(blocks[i], i % 3 == 0 ? 0xff : fill_of(i)))
			return "Block contents overwritten after replacement";
	}
	for (size_t i = BLOCKS; i-- > 0;)
		frame_free(KA2PA(blocks[i].ka));

	if (mm_test_free_frames() != start)
		return "Free frame count not back at its start value";
	return nullptr;
}
