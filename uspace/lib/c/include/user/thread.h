// Threads of the task: created over sys_thread_create, each with a heap stack of its own.
#pragma once

#include <stddef.h>
#include <stdint.h>

using thread_fn_t = void (*)(void *arg);

// Starts fn(arg) in a new thread named name; stores its id in *id (may be null). Returns the
// kernel's answer (EOK or an error). The thread ends when fn returns.
long thread_create(thread_fn_t fn, void *arg, const char *name, uint64_t *id);
// The same with the name's length given (the kernel reads at most 19 bytes of it).
long thread_create_len(thread_fn_t fn, void *arg, const char *name, size_t name_len, uint64_t *id);
[[noreturn]] void thread_exit();
uint64_t thread_get_id();
void thread_usleep(uint32_t usec);

// Every thread's stack, from the heap.
constexpr unsigned long THREAD_STACK_SIZE = 16384;
