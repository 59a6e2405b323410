// The interrupted state that the trap entry saves and hands to handlers.
#pragma once

#include <typedefs.h>
#include <arch/istate_struct.h>
#include <arch/trap_frame.h>

struct istate_t {
	uint64_t tnpc;
	uint64_t tpc;
	uint64_t tstate;
};

static_assert(__builtin_offsetof(istate_t, tnpc) == ISTATE_OFFSET_TNPC);
static_assert(__builtin_offsetof(istate_t, tpc) == ISTATE_OFFSET_TPC);
static_assert(__builtin_offsetof(istate_t, tstate) == ISTATE_OFFSET_TSTATE);
static_assert(sizeof(istate_t) == ISTATE_SIZE);

// Where the trap entry keeps the state of a trap from user space: at a fixed place below the top
// of the thread's kernel stack.
static inline istate_t *istate_at_kstack(uintptr_t kstack)
{
	return reinterpret_cast<istate_t *>(kstack + STACK_SIZE - ISTATE_BELOW_STACK_TOP);
}

// From user space exactly when the saved PSTATE was not privileged.
static inline bool istate_from_uspace(const istate_t *istate)
{
	return (istate->tstate & TSTATE_PRIV_BIT) == 0;
}

static inline uintptr_t istate_get_pc(const istate_t *istate)
{
	return istate->tpc;
}

// The interrupted stack pointer is the trap frame window's frame pointer, %i6 in the window save
// area at the frame's base: the windows are flushed first so that it is there.
static inline uintptr_t istate_get_fp(const istate_t *istate)
{
	asm volatile("flushw" : : : "memory");
	uintptr_t frame = reinterpret_cast<uintptr_t>(istate) - TRAP_FRAME_ISTATE;
	return *reinterpret_cast<const uintptr_t *>(frame + STACK_WINDOW_FP_SLOT);
}

static inline void istate_set_retaddr(istate_t *istate, uintptr_t retaddr)
{
	istate->tpc = retaddr;
	istate->tnpc = retaddr + 4;
}

void istate_decode(istate_t *istate);
