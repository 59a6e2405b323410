// Helpers of the memory self-tests: free frame counts and a full reclaim.
#pragma once

#include <mm/frame.h>
#include <mm/slab.h>

inline uint64_t mm_test_free_frames()
{
	uint64_t total, unavail, busy, free_bytes;
	zones_stats(&total, &unavail, &busy, &free_bytes);
	return free_bytes / FRAME_SIZE;
}

// Empties every magazine. Objects that one cache's reclaim hands to a cache reclaimed before it
// ("slab_extern") wait there for the next round, hence the rounds.
inline void mm_test_reclaim_all()
{
	for (int round = 0; round < 4 && slab_reclaim(SLAB_RECLAIM_ALL); round++) {
	}
}
