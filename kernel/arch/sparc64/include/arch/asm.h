// Privileged-register access and the processor primitives that generic code uses.
#pragma once

#include <typedefs.h>
#include <arch/regdef.h>
#include <arch/stack.h>

static inline uint64_t pstate_read()
{
	uint64_t v;
	asm volatile("rdpr %%pstate, %0" : "=r"(v));
	return v;
}

static inline void pstate_write(uint64_t v)
{
	asm volatile("wrpr %0, 0, %%pstate" : : "r"(v) : "memory");
}

// Disables interrupts and returns the previous level (the whole PSTATE image).
static inline ipl_t interrupts_disable()
{
	uint64_t v = pstate_read();
	pstate_write(v & ~PSTATE_IE);
	return v;
}

// Enables interrupts and returns the previous level.
static inline ipl_t interrupts_enable()
{
	uint64_t v = pstate_read();
	pstate_write(v | PSTATE_IE);
	return v;
}

// Only the interrupt-enable bit of ipl is applied; the rest of PSTATE stays live (PEF above all).
static inline void interrupts_restore(ipl_t ipl)
{
	uint64_t v = pstate_read();
	pstate_write((v & ~PSTATE_IE) | (ipl & PSTATE_IE));
}

static inline ipl_t interrupts_read()
{
	return pstate_read();
}

static inline bool interrupts_disabled()
{
	return (pstate_read() & PSTATE_IE) == 0;
}

// Base of the current 8 KiB kernel stack: the stack pointer carries the 2047-byte bias. %sp is
// read as the register it is, so that the compiler keeps the base in a register once it has it
// instead of recomputing it at every use of THE; it is the same wherever a function reads it, even
// across a switch, which resumes the function on its own stack.
register uintptr_t current_stack_pointer asm("sp");

static inline uintptr_t get_stack_base()
{
	return (current_stack_pointer + STACK_BIAS) & ~(static_cast<uintptr_t>(STACK_SIZE) - 1);
}

// The same base, kept in %g7 from the first C++ code on: the boot path sets it, every context
// load derives it from the stack pointer it loads, and the trap entry sets it from the kernel
// stack it runs on (the interrupted code's %g7 is kept in the trap frame). THE is then a register
// read on every lock and preemption operation.
register uintptr_t current_the_base asm("g7");

static_assert((1u << STACK_SIZE_SHIFT) == STACK_SIZE);

static inline uintptr_t the_base()
{
	return current_the_base;
}

// Index of the most significant set bit of x (x != 0). The processor has no count-leading-zeros,
// and the library's is a table walk: smear the bit downwards and count the ones instead.
static inline unsigned msb_index(uint64_t x)
{
	x |= x >> 1;
	x |= x >> 2;
	x |= x >> 4;
	x |= x >> 8;
	x |= x >> 16;
	x |= x >> 32;
	uint64_t n;
	asm("popc %1, %0" : "=r"(n) : "r"(x));
	return static_cast<unsigned>(n) - 1;
}

static inline uint64_t tick_read()
{
	uint64_t v;
	asm volatile("rdpr %%tick, %0" : "=r"(v));
	return v;
}

static inline uint64_t pil_read()
{
	uint64_t v;
	asm volatile("rdpr %%pil, %0" : "=r"(v));
	return v;
}

static inline void pil_write(uint64_t v)
{
	asm volatile("wrpr %0, 0, %%pil" : : "r"(v) : "memory");
}

static inline uintptr_t frame_address_read()
{
	uintptr_t v;
	asm volatile("mov %%fp, %0" : "=r"(v));
	return v;
}

static inline uintptr_t program_counter_read()
{
	uintptr_t v;
	asm volatile("rd %%pc, %0" : "=r"(v));
	return v;
}

// Writes every register window but the current one to the stack.
static inline void flushw()
{
	asm volatile("flushw" : : : "memory");
}

// Calls fn(a, b), which never returns, out of sight of the compiler: a visible call would make it
// open a register window in every function that inlines a check ending here, on the fast path too.
// %o7 is lost, which only a return would need.
[[noreturn, gnu::always_inline]] static inline void noreturn_call_from_leaf(
    void (*fn)(const char *, const char *), const char *a, const char *b)
{
	register const char *o0 asm("o0") = a;
	register const char *o1 asm("o1") = b;
	asm volatile("jmpl %2, %%o7\n\tnop" : : "r"(o0), "r"(o1), "r"(fn) : "memory");
	__builtin_unreachable();
}

void cpu_sleep();
// Stops the processor for good: it spins with interrupts disabled, which the machine sees as a
// halt.
extern "C" [[noreturn]] void cpu_halt();
[[noreturn]] void arch_reboot();
void asm_delay_loop(uint32_t usec);
