// The panic report that every fatal error and failed assertion ends in.
#include <panic.h>
#include <arch/istate.h>
#include <console/console.h>
#include <cpu.h>
#include <debug/stacktrace.h>
#include <main/halt.h>
#include <print.h>
#include <stdarg.h>
#include <the.h>

#define BANNER_LEFT "######>"
#define BANNER_RIGHT "<######"

void panic_common(panic_category_t category, istate_t *istate, int access, uintptr_t address,
    const char *fmt, ...)
{
	va_list args;
	va_start(args, fmt);

	// The report must show even while user space owns the console.
	silent = false;

	printf("\n%s Kernel panic ", BANNER_LEFT);
	if (CPU)
		printf("on cpu%u ", CPU->id);
	printf("due to ");

	switch (category) {
	case PANIC_ASSERT:
		printf("a failed assertion: %s\n", BANNER_RIGHT);
		vprintf(fmt, args);
		printf("\n");
		break;
	case PANIC_BADTRAP:
		printf("bad trap %lu. %s\n", static_cast<unsigned long>(address), BANNER_RIGHT);
		if (fmt) {
			vprintf(fmt, args);
			printf("\n");
		}
		break;
	case PANIC_MEMTRAP:
		printf("a bad memory access while ");
		if (access == PF_ACCESS_READ)
			printf("loading from");
		else if (access == PF_ACCESS_WRITE)
			printf("storing to");
		else if (access == PF_ACCESS_EXEC)
			printf("branching to");
		else
			printf("referencing");
		printf(" address %p. %s\n", reinterpret_cast<void *>(address), BANNER_RIGHT);
		if (fmt) {
			vprintf(fmt, args);
			printf("\n");
		}
		break;
	default:
		printf("the following reason: %s\n", BANNER_RIGHT);
		vprintf(fmt, args);
		printf("\n");
		break;
	}
	va_end(args);

	printf("\n");
	if (istate) {
		istate_decode(istate);
		printf("\n");
	}

	stack_trace();
	halt();
}
