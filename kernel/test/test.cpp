// The table of kernel self-tests, in the order the console lists them.
#include <test.h>

bool test_quiet;

test_t tests[] = {
    {"atomic1", "Test atomic operations", test_atomic1, true},
    {"avltree1", "Test AVL tree operations", test_avltree1, true},
    {"btree1", "Test B-tree operations", test_btree1, true},
    {"mips1", "MIPS debug test", test_mips1, false},
    {"fault1", "Write to NULL (maybe page fault)", test_fault1, false},
    {"fpu1", "Intel FPU test", test_fpu1, true},
    {"sse1", "Intel SEE test", test_sse1, true},
    {"mips2", "MIPS FPU test", test_mips2, true},
    {"falloc1", "Frame allocator test 1", test_falloc1, true},
    {"falloc2", "Frame allocator test 2", test_falloc2, true},
    {"mapping1", "Mapping test", test_mapping1, false},
    {"as1", "Address space areas test", test_as1, true},
    {"as2", "Anonymous memory test", test_as2, true},
    {"as3", "Memory backends and sharing test", test_as3, true},
    {"slab1", "SLAB test 1", test_slab1, true},
    {"slab2", "SLAB test 2", test_slab2, true},
    {"semaphore1", "Semaphore test 1", test_semaphore1, true},
    {"semaphore2", "Semaphore test 2", test_semaphore2, true},
    {"print1", "String printf test", test_print1, true},
    {"print2", "Numeric printf test", test_print2, true},
    {"print3", "Buffered printf test", test_print3, true},
    {"print4", "Unicode test", test_print4, true},
    {"print5", "Extended printf test", test_print5, true},
    {"thread1", "Thread test", test_thread1, true},
    {"ipc1", "IPC calls between two tasks", test_ipc1, true},
    {"ipc2", "IPC forwarding", test_ipc2, true},
    {"ipc3", "IPC and task death", test_ipc3, true},
    {"ipc4", "IPC answer box order and waits", test_ipc4, true},
    {"ipc5", "IPC kernel-interpreted methods", test_ipc5, true},
    {"ipc6", "IPC under load", test_ipc6, true},
    {"ipc7", "IPC memory sharing", test_ipc7, true},
    {nullptr, nullptr, nullptr, false},
};
