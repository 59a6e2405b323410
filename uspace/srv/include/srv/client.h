// Client side of the services: connecting by name through the naming service, and the console.
#pragma once

#include <stddef.h>
#include <stdint.h>

// A phone to the named service, or a negative error (ENOENT: nobody registered it). With wait
// set, ENOENT is retried until the service appears.
long service_connect(const char *name, bool wait);

// Starts a program of the RAM disk through a fresh loader: `name` (name_len bytes) for the loader
// to start, then the argument block (the program's name and its arguments, each ending in a
// NUL). The new task's id, or a negative error of the loader's protocol.
long loader_spawn(const char *name, size_t name_len, const void *block, size_t len);

// The console: each program opens its own connection once.
long console_open();
long console_write(const void *buf, size_t size);
int console_printf(const char *fmt, ...) __attribute__((format(__printf__, 1, 2)));
// The bytes read (a whole line in CONSOLE_MODE_LINE), or a negative error (EINTR: Ctrl-C).
long console_read(void *buf, size_t size, uint64_t mode);
// 1 when Ctrl-C was typed since the last ask.
long console_interrupted();
// Hands the console to the kernel console until its `continue`.
long console_kcon();
