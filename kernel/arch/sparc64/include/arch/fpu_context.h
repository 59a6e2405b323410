// Floating-point state of a thread and the FPU enable primitives.
#pragma once

#include <typedefs.h>
#include <arch/asm.h>

#define FPU_CONTEXT_ALIGN 8

struct fpu_context_t {
	uint64_t d[32];  // %d0 - %d62
	uint64_t fsr;
};

static_assert(sizeof(fpu_context_t) == 33 * 8);

extern "C" void fpu_context_save(fpu_context_t *ctx);
extern "C" void fpu_context_restore(fpu_context_t *ctx);
// Inline: every switch sets the unit's enable for the next thread.
static inline void fpu_enable()
{
	pstate_write(pstate_read() | PSTATE_PEF);
}

static inline void fpu_disable()
{
	pstate_write(pstate_read() & ~PSTATE_PEF);
}

void fpu_init();
