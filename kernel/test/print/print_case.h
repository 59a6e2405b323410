// A table row of the printf tests: what one snprintf call must produce and return.
#pragma once

#include <lib/str.h>
#include <print.h>
#include <test.h>

#define PRINT_BUFLEN 128

// Checks the text and the returned length of one formatted result; prints it as printf shows it.
inline const char *print_check(const char *what, const char *got, int ret, const char *expected)
{
	TPRINTF("%-24s \"%s\"\n", what, got);
	if (str_cmp(got, expected) != 0) {
		printf("%s: expected \"%s\"\n", what, expected);
		return "Formatted text differs";
	}
	if (ret != static_cast<int>(str_size(expected)))
		return "Wrong length returned";
	return nullptr;
}

#define PRINT_CASE(expected, fmt, ...) \
	do { \
		char buf[PRINT_BUFLEN]; \
		int ret = snprintf(buf, sizeof(buf), fmt __VA_OPT__(, ) __VA_ARGS__); \
		const char *err = print_check(#__VA_ARGS__, buf, ret, expected); \
		if (err) \
			return err; \
	} while (0)
