// Entering user space.
#pragma once

#include <typedefs.h>

struct uspace_arg_t;

// Returns to user mode at entry with the stack pointer sp and uarg as the first argument.
extern "C" [[noreturn]] void switch_to_userspace(uintptr_t entry, uintptr_t sp, uintptr_t uarg);

// A user thread's first entry: the stack the record names, minus the bias and 16 bytes.
[[noreturn]] void userspace(uspace_arg_t *kernel_uarg);
