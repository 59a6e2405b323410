// The system-call door: the dispatcher the platform's trap calls and the 45-entry table.
#pragma once

#include <typedefs.h>
#include <abi/syscall.h>
#include <arch/syscall.h>

using syshandler_t = sysarg_t (*)(sysarg_t, sysarg_t, sysarg_t, sysarg_t, sysarg_t, sysarg_t);

extern const syshandler_t syscall_table[SYSCALL_COUNT];

// Called by the platform's system-call trap with the caller's six argument words and the trap
// number; the result goes back to the caller's first argument register.
extern "C" sysarg_t syscall_handler(sysarg_t a1, sysarg_t a2, sysarg_t a3, sysarg_t a4, sysarg_t a5,
    sysarg_t a6, sysarg_t id);

// The platform's own dispatch of the table, when the thread was told to exit during the call: it
// exits without delivering the result, as syscall_handler does.
extern "C" [[noreturn]] void syscall_exit_interrupted();

// The place of a call whose subsystem is not built: ENOTSUP.
sysarg_t sys_unsupported();

// Calls answered by the platform or the console.
sysarg_t sys_smc_coherence(uintptr_t addr, size_t size);
sysarg_t sys_klog(int fd, const void *buf, size_t size);
sysarg_t sys_debug_enable_console();
sysarg_t sys_debug_disable_console();
