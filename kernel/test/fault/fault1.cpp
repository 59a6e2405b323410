// A write to the null address: the kernel must stop with its memory-trap panic. Returning means
// the write went through unnoticed.
#include <test.h>

// Out of line and opaque, so the compiler cannot see the null pointer coming.
__attribute__((noinline)) static void fault1_store(volatile uint32_t *p, uint32_t value)
{
	*p = value;
}

const char *test_fault1()
{
	volatile uintptr_t null_address = 0;
	fault1_store(reinterpret_cast<volatile uint32_t *>(null_address), 0xdeadbeef);
	return "Write to NULL did not fault";
}
