// Host stand-in for the interrupted state.
#pragma once

#include <typedefs.h>

struct istate_t {
	uint64_t tnpc;
	uint64_t tpc;
	uint64_t tstate;
};

static inline bool istate_from_uspace(const istate_t *istate)
{
	return (istate->tstate & (1 << 10)) == 0;
}

static inline uintptr_t istate_get_pc(const istate_t *istate)
{
	return istate->tpc;
}
