// Host stand-in for the floating-point context: a record of the right shape, no hardware.
#pragma once

#include <typedefs.h>

#define FPU_CONTEXT_ALIGN 8

struct fpu_context_t {
	uint64_t d[32];
	uint64_t fsr;
};

static inline void fpu_context_save(fpu_context_t *) {}
static inline void fpu_context_restore(fpu_context_t *) {}
static inline void fpu_enable() {}
static inline void fpu_disable() {}
static inline void fpu_init() {}
