// Host stand-ins for the kernel's fatal paths: a panic in kernel library code under test prints
// its message and aborts, which death tests observe and every other test reports as a crash.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "kernel_names.h"
#include <panic.h>

void panic_common(
    panic_category_t category, istate_t *, int, uintptr_t address, const char *fmt, ...)
{
	std::fprintf(stderr,
	    "kernel panic (category %d, address %#lx): ", static_cast<int>(category),
	    static_cast<unsigned long>(address));
	va_list ap;
	va_start(ap, fmt);
	std::vfprintf(stderr, fmt, ap);
	va_end(ap);
	std::fputc('\n', stderr);
	std::abort();
}
