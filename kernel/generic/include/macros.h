// Small arithmetic helpers on sizes and addresses, as constexpr functions instead of macros.
#pragma once

#include <typedefs.h>

template <typename T, typename A>
constexpr T ALIGN_DOWN(T value, A align)
{
	return value & ~static_cast<T>(align - 1);
}

template <typename T, typename A>
constexpr T ALIGN_UP(T value, A align)
{
	return (value + static_cast<T>(align - 1)) & ~static_cast<T>(align - 1);
}

template <typename T>
constexpr bool IS_ALIGNED(T value, size_t align)
{
	return (value & static_cast<T>(align - 1)) == 0;
}

template <typename T>
constexpr T min(T a, T b)
{
	return a < b ? a : b;
}

template <typename T>
constexpr T max(T a, T b)
{
	return a > b ? a : b;
}

// Do [s1, s1 + sz1) and [s2, s2 + sz2) overlap? Inclusive last addresses, so ranges that end at
// the top of the address space compare correctly.
constexpr bool overlaps(uintptr_t s1, size_t sz1, uintptr_t s2, size_t sz2)
{
	if (sz1 == 0 || sz2 == 0)
		return false;
	uintptr_t e1 = s1 + (sz1 - 1);
	uintptr_t e2 = s2 + (sz2 - 1);
	return s1 <= e2 && s2 <= e1;
}

template <typename T, size_t N>
constexpr size_t ARRAY_SIZE(T (&)[N])
{
	return N;
}

#define STRING(arg) STRING_ARG(arg)
#define STRING_ARG(arg) #arg

#define KiB2SIZE(kb) ((kb) << 10)
#define MiB2SIZE(mb) ((mb) << 20)

#define NO_TRACE __attribute__((no_instrument_function))
#define NORETURN [[noreturn]]
