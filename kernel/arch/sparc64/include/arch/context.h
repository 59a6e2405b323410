// The callee-saved execution context that thread switching saves and restores.
#pragma once

#include <typedefs.h>
#include <debug.h>
#include <arch/stack.h>
#include <arch/context_offset.h>

struct context_t {
	uintptr_t sp;  // biased stack pointer
	uintptr_t pc;  // return address: the call site, execution continues at pc + 8
	uint64_t i0;
	uint64_t i1;
	uint64_t i2;
	uint64_t i3;
	uint64_t i4;
	uint64_t i5;
	uintptr_t fp;  // i6
	uintptr_t i7;
	uint64_t l0;
	uint64_t l1;
	uint64_t l2;
	uint64_t l3;
	uint64_t l4;
	uint64_t l5;
	uint64_t l6;
	uint64_t l7;
	ipl_t ipl;  // kept by the generic scheduler
};

static_assert(__builtin_offsetof(context_t, sp) == OFFSET_SP);
static_assert(__builtin_offsetof(context_t, pc) == OFFSET_PC);
static_assert(__builtin_offsetof(context_t, i0) == OFFSET_I0);
static_assert(__builtin_offsetof(context_t, fp) == OFFSET_FP);
static_assert(__builtin_offsetof(context_t, i7) == OFFSET_I7);
static_assert(__builtin_offsetof(context_t, l0) == OFFSET_L0);
static_assert(__builtin_offsetof(context_t, l7) == OFFSET_L7);
static_assert(__builtin_offsetof(context_t, ipl) == OFFSET_IPL);
static_assert(sizeof(context_t) == CONTEXT_SIZE);

// Room left above the new stack pointer: one minimal frame.
#define SP_DELTA STACK_FRAME_MIN

// Makes ctx start function `entry` on the stack [stack, stack + size) when restored.
static inline void context_set(context_t *ctx, uintptr_t entry, uintptr_t stack, size_t size)
{
	// context_restore_arch returns to pc + 8 like a call's return, so pc is set 8 before entry.
	ctx->pc = entry - 8;
	ctx->sp = stack + size - SP_DELTA - STACK_BIAS;
	ctx->fp = static_cast<uintptr_t>(-STACK_BIAS);
}

// Flushes the register windows and stores the context; returns 1, or 0 when restored into.
extern "C" int context_save_arch(context_t *ctx) __attribute__((returns_twice));
// Reloads a saved context with interrupts disabled; continues in context_save_arch returning 0.
extern "C" [[noreturn]] void context_restore_arch(context_t *ctx);
// Saves the current context into old and continues in new, as the two above in turn would, with
// one flush of the windows; returns when old is restored into.
extern "C" void context_switch_arch(context_t *old_ctx, const context_t *new_ctx);
