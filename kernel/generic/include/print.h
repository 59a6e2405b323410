// Formatted and plain text output: to the console, or into a caller's buffer.
#pragma once

#include <stdarg.h>
#include <synch/spinlock.h>
#include <typedefs.h>

#define PRINTF_FORMAT(fmt_idx, arg_idx) __attribute__((format(__printf__, fmt_idx, arg_idx)))

// Held, interrupts disabled, for the whole of one vprintf: messages do not interleave. Not
// reentrant: nothing reached from inside a message may print.
IRQ_SPINLOCK_EXTERN(printf_lock);

// To the console and the kernel log, one whole message at a time; return the characters printed.
// puts takes no lock.
int printf(const char *fmt, ...) PRINTF_FORMAT(1, 2);
int vprintf(const char *fmt, va_list ap) PRINTF_FORMAT(1, 0);
int puts(const char *str);

// Into str of size bytes, always terminated unless size is 0 and cut only at character boundaries;
// return the bytes the whole output takes, terminator not counted.
int snprintf(char *str, size_t size, const char *fmt, ...) PRINTF_FORMAT(3, 4);
int vsnprintf(char *str, size_t size, const char *fmt, va_list ap) PRINTF_FORMAT(3, 0);
