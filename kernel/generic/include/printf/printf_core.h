// The formatting engine: a format and its arguments handed out as UTF-8 and wide-character runs.
#pragma once

#include <stdarg.h>
#include <typedefs.h>

// Where printf_core writes. Both operations return the amount written, negative on error, which
// stops the formatting.
struct printf_spec_t {
	int (*str_write)(const char *str, size_t size, void *data);
	// size is in bytes, four per character.
	int (*wstr_write)(const wchar_t *str, size_t size, void *data);
	void *data;
};

// Returns the total of what the operations reported, or its negation after a failed write.
int printf_core(const char *fmt, printf_spec_t *ps, va_list ap);
