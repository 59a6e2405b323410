// Time-outs, flags and results shared by every blocking primitive.
#pragma once

#include <typedefs.h>

#define SYNCH_NO_TIMEOUT 0

#define SYNCH_FLAGS_NONE 0
#define SYNCH_FLAGS_NON_BLOCKING 1
#define SYNCH_FLAGS_INTERRUPTIBLE 2

// Results of a sleep, one bit each.
#define ESYNCH_WOULD_BLOCK 1
#define ESYNCH_TIMEOUT 2
#define ESYNCH_INTERRUPTED 4
#define ESYNCH_OK_ATOMIC 8
#define ESYNCH_OK_BLOCKED 16

constexpr bool SYNCH_FAILED(int rc)
{
	return (rc & (ESYNCH_WOULD_BLOCK | ESYNCH_TIMEOUT | ESYNCH_INTERRUPTED)) != 0;
}

constexpr bool SYNCH_OK(int rc)
{
	return (rc & (ESYNCH_OK_ATOMIC | ESYNCH_OK_BLOCKED)) != 0;
}

// A try: never block and no time-out.
constexpr bool PARAM_NON_BLOCKING(int flags, uint32_t usec)
{
	return (flags & SYNCH_FLAGS_NON_BLOCKING) != 0 && usec == 0;
}
