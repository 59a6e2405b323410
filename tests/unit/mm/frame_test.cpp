// Zones and frames over a host arena: memory maps, reservations, allocation, waiting, merging.
#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "mm_host.h"
#include <arch/mm/page.h>
#include <mm/mem_avail.h>
#include <print.h>

namespace
{

using namespace mm_host;

constexpr size_t NONE = ZONE_NONE;

pfn_t pfn_at(uint64_t offset)
{
	return ADDR2PFN(arena() + offset);
}

size_t conf_frames(size_t count)
{
	return SIZE2FRAMES(zone_conf_size(count));
}

// Takes every order-0 frame there is, atomically.
std::vector<uintptr_t> drain()
{
	std::vector<uintptr_t> got;
	while (uintptr_t f = frame_alloc(0, FRAME_ATOMIC | FRAME_NO_RECLAIM))
		got.push_back(f);
	return got;
}

using Frame = Mm;

TEST_F(Frame, OneRangeReservesFirstFrameConfigurationKernelAndStack)
{
	ASSERT_EQ(zones.count, 1u);
	zone_t &z = zones.info[0];
	EXPECT_EQ(z.base, pfn_at(0));
	EXPECT_EQ(z.count, ARENA_SIZE / FRAME_SIZE);
	EXPECT_EQ(z.flags, 0);
	EXPECT_EQ(z.busy_count, 0u);
	// Configuration data sits 16 KiB into the zone that starts at the base of RAM.
	EXPECT_EQ(reinterpret_cast<uintptr_t>(z.buddy_system), arena() + 16384);
	size_t reserved = 1 + conf_frames(z.count) + SIZE2FRAMES(96 << 10) + 1;
	EXPECT_EQ(z.free_count, z.count - reserved);
	EXPECT_EQ(zones_total_size(), ARENA_SIZE);

	// Not one of the reserved frames is ever handed out.
	std::vector<uintptr_t> got = drain();
	EXPECT_EQ(got.size(), z.count - reserved);
	std::set<uintptr_t> seen(got.begin(), got.end());
	EXPECT_EQ(seen.size(), got.size());
	auto reserved_at = [&](uint64_t off, uint64_t size) {
		for (uint64_t o = off; o < off + size; o += FRAME_SIZE)
			EXPECT_FALSE(seen.count(arena() + o)) << o;
	};
	reserved_at(0, FRAME_SIZE);
	reserved_at(16384, FRAMES2SIZE(conf_frames(z.count)));
	reserved_at(1 << 20, (96 << 10) + FRAME_SIZE);
	EXPECT_EQ(free_frames(), 0u);
	EXPECT_EQ(busy_frames(), got.size());
	for (uintptr_t f : got)
		frame_free(f);
	EXPECT_EQ(free_frames(), z.count - reserved);
	EXPECT_EQ(busy_frames(), 0u);
}

// Memory maps with several entries: zones sorted by base, rounded to whole frames, empty ones
// dropped.
TEST_F(Frame, MemoryMaps)
{
	struct row {
		const char *name;
		std::vector<range_t> map;
		std::vector<std::pair<uint64_t, uint64_t>> zones; // (offset, frames)
	};
	const uint64_t F = FRAME_SIZE;
	const std::vector<row> rows = {
	    {"two ranges in order", {{0, 4 << 20}, {8 << 20, 2 << 20}}, {{0, 512}, {8 << 20, 256}}},
	    {"out of order", {{8 << 20, 2 << 20}, {0, 4 << 20}}, {{0, 512}, {8 << 20, 256}}},
	    {"unaligned ends rounded inwards", {{0, 4 << 20}, {(6 << 20) + 100, 3 * F}},
	        {{0, 512}, {(6 << 20) + F, 2}}},
	    {"an entry holding no whole frame",
	        {{0, 4 << 20}, {(6 << 20) + 100, F}, {(7 << 20) + 1, F - 2}}, {{0, 512}}},
	    {"an entry of zero bytes", {{0, 4 << 20}, {6 << 20, 0}}, {{0, 512}}},
	    {"a range of one frame", {{0, 4 << 20}, {12 << 20, F}}, {{0, 512}, {12 << 20, 1}}},
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.name);
		boot_t b;
		b.map = r.map;
		boot(b);
		ASSERT_EQ(zones.count, r.zones.size());
		uint64_t total = 0;
		for (size_t i = 0; i < r.zones.size(); i++) {
			EXPECT_EQ(zones.info[i].base, pfn_at(r.zones[i].first)) << i;
			EXPECT_EQ(zones.info[i].count, r.zones[i].second) << i;
			EXPECT_EQ(zones.info[i].buddy_system->data, &zones.info[i]) << i;
			total += FRAMES2SIZE(r.zones[i].second);
		}
		EXPECT_EQ(zones_total_size(), total);
		// Every free frame can be had and given back.
		uint64_t before = free_frames();
		std::vector<uintptr_t> got = drain();
		EXPECT_EQ(got.size(), before);
		for (uintptr_t f : got)
			frame_free(f);
		EXPECT_EQ(free_frames(), before);
	}
}

TEST_F(Frame, OverlappingAndRepeatedZones)
{
	boot_t b;
	b.map = {{0, 4 << 20}};
	boot(b);
	// The same range again, or a part of it, is refused without a word.
	EXPECT_EQ(zone_create(pfn_at(0), 512, pfn_at(0) + 2, 0), NONE);
	EXPECT_EQ(zone_create(pfn_at(64 << 10), 8, pfn_at(64 << 10), 0), NONE);
	EXPECT_EQ(take_output(), "");
	// A range reaching past an existing zone is an overlap.
	EXPECT_EQ(zone_create(pfn_at((4 << 20) - FRAME_SIZE), 4, pfn_at(8 << 20), 0), NONE);
	std::string out = take_output();
	EXPECT_NE(out.find("overlaps with previous zone"), std::string::npos) << out;
	EXPECT_EQ(out.rfind("Zone (", 0), 0u) << out;
	EXPECT_EQ(zones.count, 1u);
	// A frame count of 0 makes no zone and prints nothing.
	EXPECT_EQ(zone_create(pfn_at(8 << 20), 0, pfn_at(8 << 20), 0), NONE);
	EXPECT_EQ(zones.count, 1u);
	EXPECT_EQ(take_output(), "");
}

TEST_F(Frame, TableHoldsThirtyTwoZones)
{
	boot_t b;
	b.map = {};
	boot(b);
	for (size_t i = 0; i < ZONES_MAX; i++) {
		// Single-frame zones (no configuration data needed) marked reserved.
		ASSERT_EQ(zone_create(pfn_at((i + 1) * 2 * FRAME_SIZE), 1, 0, ZONE_RESERVED), i);
	}
	EXPECT_EQ(take_output(), "");
	EXPECT_EQ(zone_create(pfn_at(1 << 20), 1, 0, ZONE_RESERVED), NONE);
	EXPECT_EQ(take_output(), "Maximum zone count 32 exceeded!\n");
	// Inserted out of order, the table stays sorted; unavailable zones have no frames.
	for (size_t i = 0; i < ZONES_MAX; i++) {
		EXPECT_EQ(zones.info[i].frames, nullptr);
		EXPECT_EQ(zones.info[i].free_count, 1u);
	}
	uint64_t total, unavail, busy, free_bytes;
	zones_stats(&total, &unavail, &busy, &free_bytes);
	EXPECT_EQ(total, ZONES_MAX * FRAME_SIZE);
	EXPECT_EQ(unavail, ZONES_MAX * FRAME_SIZE);
	EXPECT_EQ(busy, 0u);
	EXPECT_EQ(free_bytes, 0u);
}

TEST_F(Frame, ZonesInsertedOutOfOrderKeepTheirAllocators)
{
	boot_t b;
	b.map = {{8 << 20, 1 << 20}};
	boot(b);
	ASSERT_EQ(zone_create(pfn_at(4 << 20), 128, pfn_at(4 << 20), 0), 0u);
	ASSERT_EQ(zone_create(pfn_at(2 << 20), 128, pfn_at(2 << 20), 0), 0u);
	ASSERT_EQ(zones.count, 3u);
	for (size_t i = 0; i < 3; i++)
		EXPECT_EQ(zones.info[i].buddy_system->data, &zones.info[i]);
	EXPECT_EQ(zones.info[2].base, pfn_at(8 << 20));
	// The hint picks the zone the search starts at and reports the one that served.
	size_t z = 2;
	uintptr_t f = frame_alloc_generic(0, FRAME_ATOMIC, &z);
	EXPECT_EQ(z, 2u);
	EXPECT_GE(f, arena() + (8 << 20));
	frame_free(f);
}

TEST_F(Frame, ConfigurationDataMovesPastBootImages)
{
	// The kernel image and an init task occupy the frames the configuration data would take.
	boot_t b;
	b.map = {{0, 4 << 20}};
	b.kernel_offset = 2 * FRAME_SIZE;
	b.kernel_size = 3 * FRAME_SIZE;
	b.stack_offset = 5 * FRAME_SIZE;
	b.init_tasks = {{6 * FRAME_SIZE, 2 * FRAME_SIZE + 1}}; // touches a third frame
	boot(b);
	zone_t &z = zones.info[0];
	EXPECT_EQ(reinterpret_cast<uintptr_t>(z.buddy_system), arena() + 9 * FRAME_SIZE);
	size_t reserved = 1 + 3 + 1 + 3 + conf_frames(512);
	EXPECT_EQ(z.free_count, 512 - reserved);
	std::vector<uintptr_t> got = drain();
	EXPECT_EQ(got.size(), 512 - reserved);
	EXPECT_NE(std::find(got.begin(), got.end(), arena() + FRAME_SIZE), got.end());
	for (uintptr_t f : got)
		EXPECT_FALSE(f >= arena() + 2 * FRAME_SIZE &&
		             f < arena() + (9 + conf_frames(512)) * FRAME_SIZE);
	for (uintptr_t f : got)
		frame_free(f);
}

TEST_F(Frame, NoRoomForConfigurationDataHalts)
{
	boot_t b;
	b.map = {{0, 4 << 20}};
	boot(b);
	// A zone of 4 frames whose every frame holds the kernel image.
	config.base = arena() + (8 << 20);
	config.kernel_size = 4 * FRAME_SIZE;
	EXPECT_DEATH(zone_create(pfn_at(8 << 20), 4, pfn_at(8 << 20), 0),
	    "Cannot find configuration data for zone.");
	// Room at the start, but not for the whole area before the zone ends.
	config.kernel_size = 0;
	config.stack_base = arena() + (8 << 20);
	ASSERT_GT(conf_frames(1024), 1u);
	EXPECT_DEATH(zone_create(pfn_at(8 << 20), 1024, pfn_at(8 << 20) + 1023, 0),
	    "Cannot find configuration data for zone.");
}

TEST_F(Frame, RandomOrdersComeBackToTheStartCount)
{
	std::mt19937 rng(3);
	const uint64_t start = free_frames();
	for (int round = 0; round < 5; round++) {
		std::vector<std::pair<uintptr_t, uint8_t>> live;
		for (int step = 0; step < 3000; step++) {
			if (live.empty() || rng() % 5 < 3) {
				uint8_t order = static_cast<uint8_t>(rng() % 6);
				uintptr_t f = frame_alloc(order, FRAME_ATOMIC | FRAME_NO_RECLAIM);
				if (!f)
					continue;
				ASSERT_EQ(ADDR2PFN(f) % (1u << order), 0u); // blocks are aligned
				live.emplace_back(f, order);
			} else {
				size_t i = rng() % live.size();
				frame_free(live[i].first);
				live.erase(live.begin() + static_cast<long>(i));
			}
		}
		// Handed-out blocks never overlap.
		std::sort(live.begin(), live.end());
		for (size_t i = 1; i < live.size(); i++)
			ASSERT_LE(live[i - 1].first + FRAMES2SIZE(size_t{1} << live[i - 1].second),
			    live[i].first);
		std::shuffle(live.begin(), live.end(), rng);
		for (auto &[f, order] : live)
			frame_free(f);
		EXPECT_EQ(free_frames(), start);
		EXPECT_EQ(busy_frames(), 0u);
	}
}

TEST_F(Frame, KernelAddressFlag)
{
	uintptr_t pa = frame_alloc(0, FRAME_ATOMIC);
	uintptr_t ka = frame_alloc(0, FRAME_ATOMIC | FRAME_KA);
	EXPECT_EQ(pa % FRAME_SIZE, 0u);
	EXPECT_EQ(KA2PA(ka) % FRAME_SIZE, 0u);
	frame_free(pa);
	frame_free(KA2PA(ka));
}

TEST_F(Frame, ExhaustionAtomicReturnsZero)
{
	const uint64_t start = free_frames();
	std::vector<uintptr_t> got = drain();
	EXPECT_EQ(frame_alloc(0, FRAME_ATOMIC), 0u);
	EXPECT_EQ(frame_alloc(3, FRAME_ATOMIC), 0u);
	// An order no zone has is a shortage too.
	EXPECT_EQ(frame_alloc(40, FRAME_ATOMIC), 0u);
	for (uintptr_t f : got)
		frame_free(f);
	EXPECT_EQ(free_frames(), start);
}

TEST_F(Frame, ExhaustionWithoutThreadHalts)
{
	std::vector<uintptr_t> got = drain();
	EXPECT_DEATH(frame_alloc(0, 0), "Cannot wait for memory to become available.");
	for (uintptr_t f : got)
		frame_free(f);
}

// A thread that finds no frames registers its request before it sleeps; the free that completes
// the request wakes it, and it tries again.
TEST_F(Frame, WaitingThreadIsWokenByTheCompletingFree)
{
	std::vector<uintptr_t> got = drain();
	// Keep an aligned block of four frames back to give during the sleep.
	std::vector<uintptr_t> block;
	for (uintptr_t f : got) {
		if (ADDR2PFN(f) % 4 == 0 &&
		    std::find(got.begin(), got.end(), f + 3 * FRAME_SIZE) != got.end() &&
		    block.empty()) {
			for (int i = 0; i < 4; i++)
				block.push_back(f + i * FRAME_SIZE);
		}
	}
	ASSERT_EQ(block.size(), 4u);
	for (uintptr_t f : block)
		got.erase(std::find(got.begin(), got.end(), f));

	set_thread(true);
	int sleeps = 0;
	on_sleep = [&](size_t size, uint64_t avail, uint64_t gen) {
		sleeps++;
		EXPECT_EQ(size, 4u);
		EXPECT_EQ(avail, 0u);
		EXPECT_EQ(mem_avail_req, 4u);
		EXPECT_EQ(take_output(), ""); // the report is the sleep's own
		for (int i = 0; i < 4; i++) {
			EXPECT_EQ(mem_avail_gen, gen);
			EXPECT_EQ(wakeups, 0u);
			frame_free(block[static_cast<size_t>(i)]);
		}
		EXPECT_NE(mem_avail_gen, gen);
		EXPECT_EQ(wakeups, 1u);
		EXPECT_EQ(mem_avail_req, 0u);
	};
	uintptr_t f = frame_alloc(2, 0);
	EXPECT_EQ(sleeps, 1);
	EXPECT_EQ(f, block[0]);
	frame_free(f);
	// Frees with nobody waiting wake nobody.
	EXPECT_EQ(wakeups, 1u);
	for (uintptr_t g : got)
		frame_free(g);
	EXPECT_EQ(wakeups, 1u);
}

TEST_F(Frame, SmallestPendingRequestCountsFrees)
{
	std::vector<uintptr_t> got = drain();
	set_thread(true);
	// Two waiters: the second asks for fewer frames than the first still waits for.
	int depth = 0;
	on_sleep = [&](size_t size, uint64_t, uint64_t gen) {
		depth++;
		if (depth == 1) {
			EXPECT_EQ(size, 8u);
			EXPECT_EQ(mem_avail_req, 8u);
			frame_free(got.back());
			got.pop_back();
			EXPECT_EQ(mem_avail_req, 7u);
			// Another thread asks for 2 frames and sleeps too.
			uintptr_t g = frame_alloc(1, 0);
			EXPECT_NE(g, 0u);
			frame_free(g);
		} else {
			EXPECT_EQ(size, 2u);
			EXPECT_EQ(mem_avail_req, 2u);
			uint64_t before = mem_avail_gen;
			for (int i = 0; i < 16; i++) {
				frame_free(got.back());
				got.pop_back();
				if (i == 1) {
					EXPECT_NE(mem_avail_gen, before);
				}
			}
			EXPECT_NE(mem_avail_gen, gen);
		}
	};
	// The order-3 request may sleep again if the freed frames do not form a block.
	on_sleep = [inner = on_sleep, &got, &depth](size_t size, uint64_t avail, uint64_t gen) {
		if (depth >= 2) {
			while (!got.empty()) {
				frame_free(got.back());
				got.pop_back();
			}
			return;
		}
		inner(size, avail, gen);
	};
	uintptr_t f = frame_alloc(3, 0);
	EXPECT_NE(f, 0u);
	frame_free(f);
	for (uintptr_t g : got)
		frame_free(g);
}

TEST_F(Frame, ReferencesKeepABlockUntilTheLastFree)
{
	const uint64_t start = free_frames();
	uintptr_t f = frame_alloc(2, FRAME_ATOMIC);
	EXPECT_EQ(free_frames(), start - 4);
	frame_reference_add(ADDR2PFN(f));
	frame_free(f);
	EXPECT_EQ(free_frames(), start - 4);
	frame_free(f);
	EXPECT_EQ(free_frames(), start);
	EXPECT_DEATH(frame_free(f), "frame->refcount");
	EXPECT_DEATH(frame_free(arena() + ARENA_SIZE), "znum != ZONE_NONE");
}

// Boot takes frames out of circulation before anything is allocated; a frame of a free block is
// cut out of it, a frame of an allocated block is refused with a clear report.
TEST_F(Frame, MarkingUnavailableTakesFreeFramesAndRefusesAllocatedOnes)
{
	const uint64_t start = free_frames();
	uintptr_t block = frame_alloc(2, FRAME_ATOMIC);
	ASSERT_NE(block, 0u);
	EXPECT_EQ(free_frames(), start - 4);

	// The head of an allocated block is already out of circulation: nothing changes.
	frame_mark_unavailable(ADDR2PFN(block), 1);
	EXPECT_EQ(free_frames(), start - 4);
	EXPECT_EQ(busy_frames(), 4u);

	for (size_t inner = 1; inner < 4; inner++) {
		SCOPED_TRACE(inner);
		EXPECT_DEATH(frame_mark_unavailable(ADDR2PFN(block) + inner, 1),
		    "cannot be made unavailable: it lies in an allocated block");
	}

	// A free frame leaves the free count and is never handed out.
	uintptr_t free_frame = frame_alloc(0, FRAME_ATOMIC);
	frame_free(free_frame);
	frame_mark_unavailable(ADDR2PFN(free_frame), 1);
	EXPECT_EQ(free_frames(), start - 5);
	frame_free(block);
	EXPECT_EQ(free_frames(), start - 1);
	std::vector<uintptr_t> got = drain();
	EXPECT_EQ(std::count(got.begin(), got.end(), free_frame), 0);
	for (uintptr_t f : got)
		frame_free(f);
}

TEST_F(Frame, Parents)
{
	uintptr_t f = frame_alloc(1, FRAME_ATOMIC);
	int a, b;
	frame_set_parent(ADDR2PFN(f), &a, 0);
	frame_set_parent(ADDR2PFN(f) + 1, &b, 7); // a hint past the table starts at zone 0
	EXPECT_EQ(frame_get_parent(ADDR2PFN(f), 0), &a);
	EXPECT_EQ(frame_get_parent(ADDR2PFN(f) + 1, 0), &b);
	frame_free(f);
}

TEST_F(Frame, MergingAdjacentZonesCoalescesAcrossTheBoundary)
{
	// Zone 0 holds frames 0-383, zone 1 frames 384-1023 with its configuration data at its end,
	// so frames 256-511 are free on both sides of the boundary but cannot form one block.
	boot_t b;
	b.map = {{0, 3 << 20}};
	boot(b);
	ASSERT_EQ(
	    zone_create(pfn_at(3 << 20), 640, pfn_at(3 << 20) + 640 - conf_frames(640), 0), 1u);
	const pfn_t base = pfn_at(0);
	auto has_block_at = [&](uint8_t order, pfn_t pfn) {
		std::vector<uintptr_t> got;
		bool found = false;
		while (uintptr_t f = frame_alloc(order, FRAME_ATOMIC | FRAME_NO_RECLAIM)) {
			got.push_back(f);
			found |= ADDR2PFN(f) == pfn;
		}
		for (uintptr_t f : got)
			frame_free(f);
		return found;
	};
	EXPECT_FALSE(has_block_at(8, base + 256));

	uintptr_t held = frame_alloc(2, FRAME_ATOMIC); // an allocated block survives the merge
	const uint64_t before = free_frames();
	const size_t old_conf = conf_frames(384) + conf_frames(640);
	ASSERT_TRUE(zone_merge(0, 1));
	ASSERT_EQ(zones.count, 1u);
	EXPECT_EQ(zones.info[0].base, base);
	EXPECT_EQ(zones.info[0].count, 1024u);
	EXPECT_EQ(zones.info[0].buddy_system->data, &zones.info[0]);
	// The new configuration data replaces both old areas, which come back.
	EXPECT_EQ(free_frames(), before + old_conf - conf_frames(1024));
	EXPECT_EQ(busy_frames(), 4u);

	EXPECT_TRUE(has_block_at(8, base + 256));
	frame_free(held);
	EXPECT_EQ(busy_frames(), 0u);
	const uint64_t merged = free_frames();
	std::vector<uintptr_t> all = drain();
	EXPECT_EQ(all.size(), merged);
	for (uintptr_t f : all)
		frame_free(f);
	EXPECT_EQ(free_frames(), merged);
}

TEST_F(Frame, MergingAcrossAGapKeepsTheGapOutOfCirculation)
{
	boot_t b;
	b.map = {{0, 3 << 20}, {4 << 20, 4 << 20}};
	boot(b);
	const uint64_t before = free_frames();
	const size_t old_conf = conf_frames(384) + conf_frames(512);
	ASSERT_TRUE(zone_merge(0, 1));
	EXPECT_EQ(zones.info[0].count, 1024u);
	EXPECT_EQ(free_frames(), before + old_conf - conf_frames(1024));
	std::vector<uintptr_t> all = drain();
	EXPECT_EQ(all.size(), free_frames() + all.size());
	for (uintptr_t f : all)
		EXPECT_FALSE(f >= arena() + (3 << 20) && f < arena() + (4 << 20)) << f - arena();
	for (uintptr_t f : all)
		frame_free(f);
	zone_merge_all(); // nothing left to merge
	EXPECT_EQ(zones.count, 1u);
}

TEST_F(Frame, MergingTakesConfigurationDataFromTheSecondZoneWhenTheFirstIsFull)
{
	boot_t b;
	b.map = {{0, 1 << 20}, {1 << 20, 3 << 20}};
	boot(b);
	// Fill the first zone; the second keeps its free frames.
	std::vector<uintptr_t> got = drain();
	std::vector<uintptr_t> first;
	for (uintptr_t f : got) {
		if (f < arena() + (1 << 20))
			first.push_back(f);
		else
			frame_free(f);
	}
	ASSERT_FALSE(buddy_system_can_alloc(zones.info[0].buddy_system, 0));
	const uint64_t before = free_frames();
	const size_t old_conf = conf_frames(128) + conf_frames(384);
	ASSERT_TRUE(zone_merge(0, 1));
	EXPECT_EQ(zones.info[0].count, 512u);
	EXPECT_EQ(free_frames(), before + old_conf - conf_frames(512));
	EXPECT_EQ(busy_frames(), first.size());
	for (uintptr_t f : first)
		frame_free(f);
	const uint64_t merged = free_frames();
	std::vector<uintptr_t> all = drain();
	EXPECT_EQ(all.size(), merged);
	std::set<uintptr_t> distinct(all.begin(), all.end());
	EXPECT_EQ(distinct.size(), all.size());
	for (uintptr_t f : all)
		frame_free(f);
	EXPECT_EQ(free_frames(), merged);
	EXPECT_EQ(busy_frames(), 0u);
}

TEST_F(Frame, MergeRefusals)
{
	boot_t b;
	b.map = {{0, 2 << 20}, {2 << 20, 2 << 20}, {4 << 20, 2 << 20}};
	boot(b);
	ASSERT_EQ(zone_create(pfn_at(8 << 20), 16, 0, ZONE_RESERVED), 3u);
	EXPECT_FALSE(zone_merge(0, 2)); // not neighbours in the table
	EXPECT_FALSE(zone_merge(1, 0));
	EXPECT_FALSE(zone_merge(2, 3)); // an unavailable zone
	EXPECT_FALSE(zone_merge(3, 4)); // past the table
	EXPECT_EQ(zones.count, 4u);
	zone_merge_all();
	ASSERT_EQ(zones.count, 2u);
	EXPECT_EQ(zones.info[0].count, 768u);
	EXPECT_EQ(zones.info[1].flags, ZONE_RESERVED);
}

TEST_F(Frame, Listings)
{
	boot_t b;
	b.map = {{0, 4 << 20}, {8 << 20, 1 << 20}};
	boot(b);
	ASSERT_EQ(zone_create(pfn_at(12 << 20), 16, 0, ZONE_RESERVED | ZONE_FIRMWARE), 2u);
	take_output();

	zones_print_list();
	std::string out = take_output();
	std::vector<std::string> lines;
	for (size_t p = 0; p < out.size();) {
		size_t e = out.find('\n', p);
		lines.push_back(out.substr(p, e - p));
		p = e + 1;
	}
	ASSERT_EQ(lines.size(), 4u) << out;
	EXPECT_EQ(lines[0],
	    "[nr] [base address    ] [frames    ] [flags ] [free frames ] [busy frames ]");
	char expect[256];
	snprintf(expect, sizeof(expect), "%-4zu %p %12zu %c%c%c      %14zu %14zu", size_t{1},
	    reinterpret_cast<void *>(arena() + (8 << 20)), size_t{128}, 'A', ' ', ' ',
	    size_t{zones.info[1].free_count}, size_t{0});
	EXPECT_EQ(lines[2], expect);
	snprintf(expect, sizeof(expect), "%-4zu %p %12zu %c%c%c      ", size_t{2},
	    reinterpret_cast<void *>(arena() + (12 << 20)), size_t{16}, ' ', 'R', 'F');
	EXPECT_EQ(lines[3], expect);

	zone_print_one(1);
	std::string by_number = take_output();
	zone_print_one(arena() + (8 << 20));
	EXPECT_EQ(take_output(), by_number);
	snprintf(expect, sizeof(expect),
	    "Zone number:       1\nZone base address: %p\nZone size:         128 frames (1024 KiB)\n"
	    "Zone flags:        A  \nAllocated space:   0 frames (0 KiB)\n"
	    "Available space:   %zu frames (%zu KiB)\n",
	    reinterpret_cast<void *>(arena() + (8 << 20)), size_t{zones.info[1].free_count},
	    size_t{zones.info[1].free_count * 8});
	EXPECT_EQ(by_number, expect);

	zone_print_one(2);
	EXPECT_EQ(take_output().find("Allocated space"), std::string::npos);
	zone_print_one(3);
	EXPECT_EQ(take_output(), "Zone not found.\n");
	zone_print_one(0);
	EXPECT_EQ(take_output().rfind("Zone number:       0\n", 0), 0u);
}

TEST_F(Frame, StatsCountReservedFramesAsNeither)
{
	uint64_t total, unavail, busy, free_bytes;
	zones_stats(&total, &unavail, &busy, &free_bytes);
	EXPECT_EQ(total, ARENA_SIZE);
	EXPECT_EQ(unavail, 0u);
	EXPECT_LT(busy + free_bytes, total);
	uintptr_t f = frame_alloc(3, FRAME_ATOMIC);
	uint64_t busy2, free2;
	zones_stats(&total, &unavail, &busy2, &free2);
	EXPECT_EQ(busy2, busy + 8 * FRAME_SIZE);
	EXPECT_EQ(free2, free_bytes - 8 * FRAME_SIZE);
	frame_free(f);
}

} // namespace
