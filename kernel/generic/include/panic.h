// Fatal stops: the panic report and its categories.
#pragma once

#include <typedefs.h>

struct istate_t;

enum panic_category_t {
	PANIC_OTHER = 0,
	PANIC_ASSERT = 1,
	PANIC_BADTRAP = 2,
	PANIC_MEMTRAP = 3,
};

enum pf_access_t {
	PF_ACCESS_READ = 0,
	PF_ACCESS_WRITE = 1,
	PF_ACCESS_EXEC = 2,
	PF_ACCESS_UNKNOWN = 3,
};

[[noreturn]] void panic_common(panic_category_t category, istate_t *istate, int access,
    uintptr_t address, const char *fmt, ...) __attribute__((format(__printf__, 5, 6)));

#define panic(fmt, ...) panic_common(PANIC_OTHER, nullptr, 0, 0, fmt __VA_OPT__(, ) __VA_ARGS__)
#define panic_assert(fmt, ...) \
	panic_common(PANIC_ASSERT, nullptr, 0, 0, fmt __VA_OPT__(, ) __VA_ARGS__)
#define panic_badtrap(istate, n, fmt, ...) \
	panic_common(PANIC_BADTRAP, istate, 0, n, fmt __VA_OPT__(, ) __VA_ARGS__)
#define panic_memtrap(istate, access, addr, fmt, ...) \
	panic_common(PANIC_MEMTRAP, istate, access, addr, fmt __VA_OPT__(, ) __VA_ARGS__)
