// Checks for the user test programs: one line per failed check, then one summary line that the
// system tests match.
#pragma once

#include <user/errno.h>
#include <user/stdio.h>
#include <stdint.h>

namespace utest {

inline const char *program = "?";
inline unsigned checks = 0;
inline unsigned failures = 0;

// A result word compared with what the kernel must answer.
inline void expect_eq_at(int line, const char *what, long got, long want)
{
	checks++;
	if (got != want) {
		failures++;
		printf("FAIL %s:%d: %s: got %ld (%s), want %ld (%s)\n", program, line, what, got,
		    str_error_name(got), want, str_error_name(want));
	}
}

inline void expect_at(int line, const char *what, bool ok)
{
	checks++;
	if (!ok) {
		failures++;
		printf("FAIL %s:%d: %s\n", program, line, what);
	}
}

inline int summary()
{
	if (failures == 0)
		printf("utest %s: all %u checks passed\n", program, checks);
	else
		printf("utest %s: %u of %u checks failed\n", program, failures, checks);
	return failures == 0 ? 0 : 1;
}

// Addresses no user pointer may reach: no area there, the kernel's image, the address hole.
constexpr uintptr_t UNMAPPED = 0x30000000;
constexpr uintptr_t KERNEL = 0x400000;
constexpr uintptr_t HOLE = 0x0000800000000000ul;

}  // namespace utest

#define EXPECT_EQ(got, want) \
	utest::expect_eq_at(__LINE__, #got, static_cast<long>(got), static_cast<long>(want))
#define EXPECT(cond) utest::expect_at(__LINE__, #cond, (cond))
