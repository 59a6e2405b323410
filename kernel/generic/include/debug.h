// Assertions: internal invariants that panic with the function, file, line and expression.
#pragma once

#include <panic.h>

#define ASSERT(expr) \
	do { \
		if (__builtin_expect(!(expr), 0)) \
			panic_assert("%s() at %s:%u:\n%s", __func__, __FILE__, __LINE__, #expr); \
	} while (0)

#define ASSERT_VERBOSE(expr, msg) \
	do { \
		if (__builtin_expect(!(expr), 0)) \
			panic_assert("%s() at %s:%u:\n%s, %s", __func__, __FILE__, __LINE__, \
			    #expr, msg); \
	} while (0)

// Compile-time layout checks for records seen by assembly, the machine or user space.
#define STATIC_ASSERT(expr) static_assert(expr, #expr)
