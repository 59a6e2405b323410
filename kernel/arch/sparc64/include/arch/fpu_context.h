// Floating-point state of a thread and the FPU enable primitives.
#pragma once

#include <typedefs.h>

#define FPU_CONTEXT_ALIGN 8

struct fpu_context_t {
	uint64_t d[32];  // %d0 - %d62
	uint64_t fsr;
};

static_assert(sizeof(fpu_context_t) == 33 * 8);

extern "C" void fpu_context_save(fpu_context_t *ctx);
extern "C" void fpu_context_restore(fpu_context_t *ctx);
void fpu_enable();
void fpu_disable();
void fpu_init();
