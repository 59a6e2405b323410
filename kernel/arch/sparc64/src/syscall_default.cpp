// System calls before the system-call table exists: every call is unsupported.
#include <abi/errno.h>
#include <typedefs.h>

// The trap table calls this by its name; the system-call layer's definition replaces this one.
__attribute__((weak)) sysarg_t syscall_handler(sysarg_t, sysarg_t, sysarg_t, sysarg_t, sysarg_t, sysarg_t,
    sysarg_t)
{
	return static_cast<sysarg_t>(ENOTSUP);
}
