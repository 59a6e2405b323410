// Host stand-in for the processor primitives: one processor, interrupts as a flag, THE as a record.
#pragma once

#include <stdint.h>
#include <typedefs.h>

constexpr uint64_t PSTATE_IE_BIT = 1ul << 1;
constexpr uint64_t PSTATE_PRIV_BIT = 1ul << 2;
constexpr uint64_t PSTATE_PEF_BIT = 1ul << 4;

// The simulated PSTATE: privileged, interrupts enabled at start.
inline uint64_t &host_pstate()
{
	static uint64_t pstate = PSTATE_PRIV_BIT | PSTATE_IE_BIT;
	return pstate;
}

static inline ipl_t interrupts_disable()
{
	uint64_t v = host_pstate();
	host_pstate() = v & ~PSTATE_IE_BIT;
	return v;
}

static inline ipl_t interrupts_enable()
{
	uint64_t v = host_pstate();
	host_pstate() = v | PSTATE_IE_BIT;
	return v;
}

static inline void interrupts_restore(ipl_t ipl)
{
	host_pstate() = (host_pstate() & ~PSTATE_IE_BIT) | (ipl & PSTATE_IE_BIT);
}

static inline ipl_t interrupts_read()
{
	return host_pstate();
}

static inline bool interrupts_disabled()
{
	return (host_pstate() & PSTATE_IE_BIT) == 0;
}

inline unsigned msb_index(uint64_t x)
{
	return 63u - static_cast<unsigned>(__builtin_clzll(x));
}

// A plain call on the host.
[[noreturn]] inline void noreturn_call_from_leaf(
    void (*fn)(const char *, const char *), const char *a, const char *b)
{
	fn(a, b);
	__builtin_unreachable();
}

// One static record stands for the base of the kernel stack, where THE lives.
inline uintptr_t get_stack_base()
{
	alignas(16) static unsigned char host_the[64];
	return reinterpret_cast<uintptr_t>(host_the);
}

inline uintptr_t the_base()
{
	return get_stack_base();
}

// A counter that advances on every read stands for the tick register.
inline uint64_t tick_read()
{
	static uint64_t ticks;
	return ++ticks;
}

static inline void cpu_sleep() {}
