// Runtime interface shared by the differential test programs and their two runtimes.
#pragma once

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef unsigned long u64;
typedef signed char s8;
typedef short s16;
typedef int s32;
typedef long s64;
typedef unsigned long size_t;

// Each program defines prog_main; the runtime calls it once, then exits with status 0.
extern "C" void prog_main();

// Console output. Both runtimes produce exactly the same bytes for the same calls.
void rt_putc(char c);
void rt_puts(const char *s);
void rt_flush();
// Ends the run with the given status (0: success). Output is flushed first.
[[noreturn]] void rt_exit(int status);
// Fatal self-check failure: prints "FAIL: what" and exits with status 1.
[[noreturn]] void rt_fail(const char *what);

// Memory that may be written with instructions and then executed (after FLUSH), at most 64 KiB.
void *rt_code_buffer(size_t bytes);

// Brackets the measured part of a benchmark. The bare runtime then prints "bench-insns N" (the
// %tick difference, one per instruction on the machine's virtual clock); Linux prints nothing.
void rt_bench_begin();
void rt_bench_end();

// Formatted output helpers: hex with a 0x prefix and a fixed number of digits.
void rt_hex(u64 v, unsigned digits = 16);
void rt_dec(u64 v);
// "name 0x...\n"
void rt_line(const char *name, u64 v, unsigned digits = 16);

extern "C" {
void *memcpy(void *dst, const void *src, size_t n);
void *memmove(void *dst, const void *src, size_t n);
void *memset(void *dst, int c, size_t n);
int memcmp(const void *a, const void *b, size_t n);
}

// Deterministic pseudo-random numbers (64-bit LCG with output mixing), same on every runtime.
struct Rng {
	u64 state;
	explicit Rng(u64 seed) : state(seed) {}
	u64 next()
	{
		state = state * 6364136223846793005UL + 1442695040888963407UL;
		u64 x = state;
		x ^= x >> 29;
		x *= 0xbf58476d1ce4e5b9UL;
		x ^= x >> 32;
		return x;
	}
};

// Keeps the compiler from folding a value known at compile time.
template <class T> static inline T opaque(T v)
{
	asm volatile("" : "+r"(v));
	return v;
}
