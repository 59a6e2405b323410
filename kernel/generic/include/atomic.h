// 64-bit atomic counters built on compare-and-swap.
#pragma once

#include <typedefs.h>
#include <arch/atomic.h>

struct atomic_t {
	volatile uint64_t count;
};

using atomic_count_t = uint64_t;

static inline void atomic_set(atomic_t *val, atomic_count_t i)
{
	val->count = i;
}

static inline atomic_count_t atomic_get(atomic_t *val)
{
	return val->count;
}

// Adds delta atomically and returns the value before.
static inline atomic_count_t atomic_add_fetch_old(atomic_t *val, atomic_count_t delta)
{
	atomic_count_t old;
	// Retry until no other processor or interrupt changed the word between read and swap.
	do {
		old = val->count;
	} while (atomic_cas_arch(&val->count, old, old + delta) != old);
	return old;
}

static inline atomic_count_t atomic_postinc(atomic_t *val)
{
	return atomic_add_fetch_old(val, 1);
}

static inline atomic_count_t atomic_postdec(atomic_t *val)
{
	return atomic_add_fetch_old(val, static_cast<atomic_count_t>(-1));
}

static inline atomic_count_t atomic_preinc(atomic_t *val)
{
	return atomic_add_fetch_old(val, 1) + 1;
}

static inline atomic_count_t atomic_predec(atomic_t *val)
{
	return atomic_add_fetch_old(val, static_cast<atomic_count_t>(-1)) - 1;
}

static inline void atomic_inc(atomic_t *val)
{
	atomic_add_fetch_old(val, 1);
}

static inline void atomic_dec(atomic_t *val)
{
	atomic_add_fetch_old(val, static_cast<atomic_count_t>(-1));
}

// Sets the word to 1 and returns what it held; the test-and-set of a flag.
static inline atomic_count_t test_and_set(atomic_t *val)
{
	atomic_count_t old;
	do {
		old = val->count;
	} while (atomic_cas_arch(&val->count, old, 1) != old);
	return old;
}
