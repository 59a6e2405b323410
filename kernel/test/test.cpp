// The table of kernel self-tests, in the order the console lists them.
#include <test.h>

bool test_quiet;

test_t tests[] = {
	{ "atomic1", "Test atomic operations", test_atomic1, true },
	{ "avltree1", "Test AVL tree operations", test_avltree1, true },
	{ "falloc1", "Frame allocator test 1", test_falloc1, true },
	{ "falloc2", "Frame allocator test 2", test_falloc2, true },
	{ "slab1", "SLAB test 1", test_slab1, true },
	{ "slab2", "SLAB test 2", test_slab2, true },
	{ "semaphore1", "Semaphore test 1", test_semaphore1, true },
	{ "semaphore2", "Semaphore test 2", test_semaphore2, true },
	{ "thread1", "Thread test", test_thread1, true },
	{ nullptr, nullptr, nullptr, false },
};
