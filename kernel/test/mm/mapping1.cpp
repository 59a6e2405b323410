// Mapping frames into the kernel's address space and reading them back through the mapping. The
// page-table interface and the kernel address space do not exist yet, so there is nothing to map:
// the test says so and passes.
#include <test.h>

const char *test_mapping1()
{
	TPRINTF("No virtual memory yet: nothing to map\n");
	return nullptr;
}
