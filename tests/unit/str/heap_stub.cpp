// Test stand-in for the kernel heap: records every allocation and can be told to fail.
// The kernel's malloc and free are kernel_malloc and kernel_free on the host (kernel_names.h).
#include "heap_stub.h"

#include <cstdlib>

namespace heap_stub
{
record_t record;
}

void *kernel_malloc(size_t size, unsigned int)
{
	auto &r = heap_stub::record;
	int index = static_cast<int>(r.alloc_sizes.size());
	r.alloc_sizes.push_back(size);
	if (r.fail_at >= 0 && index >= r.fail_at)
		return nullptr;
	r.live++;
	return std::malloc(size);
}

void kernel_free(void *ptr)
{
	if (ptr == nullptr)
		return;
	heap_stub::record.frees++;
	heap_stub::record.live--;
	std::free(ptr);
}
