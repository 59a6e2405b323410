// Formatted output into the kernel log (and so onto the console).
#pragma once

#include <stdarg.h>
#include <stddef.h>

// Conversions: %d %i %u %x %X %o %p %s %c %%, the l, ll and z sizes, the flags - 0 # and a
// width or precision (also *). Returns the length the text would have had.
int vsnprintf(char *buf, size_t size, const char *fmt, va_list args)
    __attribute__((format(__printf__, 3, 0)));
int snprintf(char *buf, size_t size, const char *fmt, ...)
    __attribute__((format(__printf__, 3, 4)));
// Writes through sys_klog in pieces of at most 256 bytes; returns the number of bytes written.
int printf(const char *fmt, ...) __attribute__((format(__printf__, 1, 2)));
int vprintf(const char *fmt, va_list args) __attribute__((format(__printf__, 1, 0)));
int puts(const char *s);

// The raw log call: the kernel's answer (bytes logged, or an error).
long klog_write(const void *buf, size_t size);
