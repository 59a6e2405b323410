// Forced into every kernel source compiled for the host: the kernel's own definitions of names
// that the host C library also defines are renamed, so both can live in one test program.
// Test sources include this before any kernel header to reach the kernel's versions.
#pragma once

#define memcpy kernel_memcpy
#define memmove kernel_memmove
#define memset kernel_memset
#define memcmp kernel_memcmp
#define printf kernel_printf
#define vprintf kernel_vprintf
#define snprintf kernel_snprintf
#define vsnprintf kernel_vsnprintf
#define puts kernel_puts
#define putchar kernel_putchar
#define malloc kernel_malloc
#define realloc kernel_realloc
#define free kernel_free
#define qsort kernel_qsort
#define clock kernel_clock
// The kernel's standard input and output devices; the C library's are macros, so undo those.
#undef stdin
#undef stdout
#define stdin kernel_stdin
#define stdout kernel_stdout
