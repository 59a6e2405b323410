// Host stand-ins for the slab caches, the kernel heap and printf, with counters for the tests.
#pragma once

#include <cstddef>
#include <string>

struct host_cache_info {
	std::string name;
	size_t size;
	unsigned flags;
	long live; // objects handed out and not yet freed
};

// The cache created under this name, or null.
const host_cache_info *host_cache(const char *name);
// Blocks of the kernel heap handed out and not yet freed.
long host_heap_live();
// Heap requests so far that fault injection may refuse (atomic or faultable, not no-fail).
long host_heap_refusable();
// Everything the kernel code printed since the last call; clears it.
std::string host_printed();
