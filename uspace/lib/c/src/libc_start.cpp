// From _start to main and out: the task ends when main returns.
#include <user/start.h>

entry_regs_t __entry_regs;

extern "C" [[noreturn]] void __libc_start()
{
	exit(main());
}
