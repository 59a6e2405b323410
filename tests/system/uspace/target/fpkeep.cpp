// The floating-point registers of a thread survive the kernel's zero fill of the pages it
// touches first: the fill may borrow the registers, and must give them back unchanged.
#include "utest.h"

#include <abi/as.h>
#include <user/syscall.h>

using namespace utest;

namespace {

constexpr uintptr_t AREA = 0x50000000;
constexpr size_t PAGE = 8192;
constexpr size_t PAGES = 4;

}  // namespace

int main()
{
	program = "fpkeep";
	EXPECT_EQ(__syscall_as_area_create(AREA, PAGES * PAGE, AS_AREA_READ | AS_AREA_WRITE), AREA);

	alignas(64) static uint64_t want[16], got[16];
	for (unsigned i = 0; i < 16; i++)
		want[i] = 0x0123456789abcdefull * (i + 1) ^ (uint64_t{i} << 56);

	// Every double register of the lower half (the block the fill uses) and one above it held
	// across first touches of fresh pages, each one a fault and a fill.
	uint64_t seen = 0;
	asm volatile("ldd [%2 + 0x00], %%f0\n\tldd [%2 + 0x08], %%f2\n\t"
	             "ldd [%2 + 0x10], %%f4\n\tldd [%2 + 0x18], %%f6\n\t"
	             "ldd [%2 + 0x20], %%f8\n\tldd [%2 + 0x28], %%f10\n\t"
	             "ldd [%2 + 0x30], %%f12\n\tldd [%2 + 0x38], %%f14\n\t"
	             "ldd [%2 + 0x40], %%f16\n\t"
	             "ldx [%3], %%g1\n\tor %0, %%g1, %0\n\t"
	             "ldx [%4], %%g1\n\tor %0, %%g1, %0\n\t"
	             "ldx [%5], %%g1\n\tor %0, %%g1, %0\n\t"
	             "ldx [%6], %%g1\n\tor %0, %%g1, %0\n\t"
	             "std %%f0, [%1 + 0x00]\n\tstd %%f2, [%1 + 0x08]\n\t"
	             "std %%f4, [%1 + 0x10]\n\tstd %%f6, [%1 + 0x18]\n\t"
	             "std %%f8, [%1 + 0x20]\n\tstd %%f10, [%1 + 0x28]\n\t"
	             "std %%f12, [%1 + 0x30]\n\tstd %%f14, [%1 + 0x38]\n\t"
	             "std %%f16, [%1 + 0x40]\n\t"
	             : "+r"(seen)
	             : "r"(got), "r"(want), "r"(AREA), "r"(AREA + PAGE), "r"(AREA + 2 * PAGE),
	             "r"(AREA + 3 * PAGE)
	             : "g1", "f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10",
	             "f11", "f12", "f13", "f14", "f15", "f16", "f17", "memory");

	EXPECT_EQ(seen, 0);
	for (unsigned i = 0; i < 9; i++)
		EXPECT(got[i] == want[i]);
	// And the pages are whole zeroes, each filled by the same stores.
	bool zero = true;
	for (size_t off = 0; off < PAGES * PAGE; off += 8)
		zero = zero && *reinterpret_cast<volatile uint64_t *>(AREA + off) == 0;
	EXPECT(zero);
	return summary();
}
