// A privileged task maps the console's output ring, writes a line into it as a console driver
// would, and watches the kernel consume it.
#include "utest.h"

#include <user/string.h>
#include <user/sysinfo.h>
#include <user/syscall.h>
#include <user/thread.h>
#include <abi/as.h>

using namespace utest;

namespace {

struct output_ring_t {
	volatile uint64_t read_ptr;
	volatile uint64_t write_ptr;
	volatile char data[1];
};

}  // namespace

int main()
{
	program = "ring";
	uint64_t addr = 0, size = 0, datasize = 0;
	EXPECT_EQ(sysinfo_get_value("niagara.outbuf.address", &addr), EOK);
	EXPECT_EQ(sysinfo_get_value("niagara.outbuf.size", &size), EOK);
	EXPECT_EQ(sysinfo_get_value("niagara.outbuf.datasize", &datasize), EOK);
	EXPECT_EQ(size, 8192);
	EXPECT_EQ(datasize, 8192 - 16);
	uintptr_t va = 0x60000000;
	EXPECT_EQ(__syscall_physmem_map(addr, va, size / 8192,
	              AS_AREA_READ | AS_AREA_WRITE | AS_AREA_CACHEABLE),
	    EOK);
	output_ring_t *ring = reinterpret_cast<output_ring_t *>(va);

	// Nothing waits: the kernel has consumed all there was.
	uint64_t start = ring->write_ptr;
	EXPECT_EQ(ring->read_ptr, start);
	const char *line = "ring: this line went through the output ring\n";
	uint64_t w = start;
	for (size_t i = 0; line[i]; i++) {
		ring->data[w] = line[i];
		w = (w + 1) % datasize;
	}
	ring->write_ptr = w;
	for (int i = 0; i < 100 && ring->read_ptr != w; i++)
		thread_usleep(10000);
	EXPECT_EQ(ring->read_ptr, w);
	EXPECT_EQ(ring->write_ptr, w);
	return summary();
}
