// System-call stubs, one per entry of the kernel's table: __syscall_klog(...), ... Each takes up
// to six words (missing ones are 0) and returns the kernel's one-word result.
#pragma once

#include <stdint.h>
#include <abi/syscall.h>

using sysarg_t = uint64_t;

// Trap number nr with the six words in %o0-%o5; the result comes back in %o0.
template <unsigned long nr>
inline sysarg_t __syscall(sysarg_t a1, sysarg_t a2, sysarg_t a3, sysarg_t a4, sysarg_t a5,
    sysarg_t a6)
{
	static_assert(nr <= SYSCALL_TRAP_MAX);
	register sysarg_t o0 asm("o0") = a1;
	register sysarg_t o1 asm("o1") = a2;
	register sysarg_t o2 asm("o2") = a3;
	register sysarg_t o3 asm("o3") = a4;
	register sysarg_t o4 asm("o4") = a5;
	register sysarg_t o5 asm("o5") = a6;
	asm volatile("ta %6"
	             : "+r"(o0), "+r"(o1), "+r"(o2), "+r"(o3), "+r"(o4), "+r"(o5)
	             : "i"(nr)
	             : "memory", "cc");
	return o0;
}

#define SYSCALL_USER_STUB(nr, name, fn) \
	inline sysarg_t __syscall_##name(sysarg_t a1 = 0, sysarg_t a2 = 0, sysarg_t a3 = 0, \
	    sysarg_t a4 = 0, sysarg_t a5 = 0, sysarg_t a6 = 0) \
	{ \
		return __syscall<nr>(a1, a2, a3, a4, a5, a6); \
	}
SYSCALL_LIST(SYSCALL_USER_STUB)
#undef SYSCALL_USER_STUB

// Pointers as argument words.
template <typename T>
inline sysarg_t sysarg(T *ptr)
{
	return reinterpret_cast<sysarg_t>(ptr);
}
