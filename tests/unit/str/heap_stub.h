// Test stand-in for the kernel heap: records every allocation and can be told to fail.
#pragma once

#include <cstddef>
#include <vector>

namespace heap_stub
{

struct record_t {
	std::vector<size_t> alloc_sizes; // in order of the calls
	size_t frees = 0;
	size_t live = 0;
	int fail_at = -1; // index of the first allocation that fails, -1 for none
};

extern record_t record;

inline void reset()
{
	record = record_t{};
}

} // namespace heap_stub

// The kernel's malloc and free as the host test program names them.
void *kernel_malloc(size_t size, unsigned int flags);
void kernel_free(void *ptr);
