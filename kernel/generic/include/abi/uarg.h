// The user-entry record: read from user memory by sys_thread_create, written by the user runtime.
#pragma once

#include <stdint.h>
#include <stddef.h>

struct uspace_arg_t {
	uint64_t entry;            // user-mode entry point
	uint64_t stack;            // base of the user stack (8 KiB at least)
	uint64_t thread_function;  // the runtime's own; not interpreted by the kernel
	uint64_t thread_arg;       // likewise
	uint64_t user_arg;         // the entry's first argument
};

static_assert(sizeof(uspace_arg_t) == 40);
static_assert(offsetof(uspace_arg_t, entry) == 0);
static_assert(offsetof(uspace_arg_t, stack) == 8);
static_assert(offsetof(uspace_arg_t, thread_function) == 16);
static_assert(offsetof(uspace_arg_t, thread_arg) == 24);
static_assert(offsetof(uspace_arg_t, user_arg) == 32);

// Names of threads and tasks hold at most this many bytes of text.
constexpr size_t USPACE_NAME_MAX = 19;

// Every program's user stack: the highest 8 KiB of the address space.
constexpr uint64_t USTACK_ADDRESS = 0xffffffffffffe000ull;
constexpr uint64_t USTACK_SIZE = 8192;
// What a user stack pointer is offset by on this platform (the V9 stack bias).
constexpr uint64_t USTACK_BIAS = 2047;
