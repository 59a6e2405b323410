// The kernel self-tests: each returns null on success or a failure message.
#pragma once

#include <typedefs.h>
#include <print.h>

using test_entry_t = const char *(*) ();

struct test_t {
	const char *name;
	const char *desc;
	test_entry_t entry;
	bool safe;  // may run unattended (test *, bench *)
};

// True while a test runs as a benchmark: tests then print less.
extern bool test_quiet;

#define TPRINTF(format, ...) \
	do { \
		if (!test_quiet) \
			printf(format __VA_OPT__(, ) __VA_ARGS__); \
	} while (0)

extern test_t tests[];

const char *test_atomic1();
const char *test_avltree1();
const char *test_btree1();
const char *test_mips1();
const char *test_fault1();
const char *test_fpu1();
const char *test_sse1();
const char *test_mips2();
const char *test_falloc1();
const char *test_falloc2();
const char *test_mapping1();
const char *test_as1();
const char *test_as2();
const char *test_as3();
const char *test_as4();
const char *test_slab1();
const char *test_slab2();
const char *test_semaphore1();
const char *test_semaphore2();
const char *test_print1();
const char *test_print2();
const char *test_print3();
const char *test_print4();
const char *test_print5();
const char *test_thread1();
const char *test_ipc1();
const char *test_ipc2();
const char *test_ipc3();
const char *test_ipc4();
const char *test_ipc5();
const char *test_ipc6();
const char *test_ipc7();
