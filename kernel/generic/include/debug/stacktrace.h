// Stack traces: a generic walker over platform frame operations.
#pragma once

#include <typedefs.h>

struct istate_t;

#define STACK_FRAMES_MAX 20

struct stack_trace_context_t {
	uintptr_t fp;
	uintptr_t pc;
	istate_t *istate;
};

struct stack_trace_ops_t {
	bool (*stack_trace_context_validate)(stack_trace_context_t *ctx);
	bool (*frame_pointer_prev)(stack_trace_context_t *ctx, uintptr_t *prev);
	bool (*return_address_get)(stack_trace_context_t *ctx, uintptr_t *ra);
	bool (*symbol_resolve)(uintptr_t addr, const char **name, uintptr_t *offset);
};

extern const stack_trace_ops_t kst_ops;
extern const stack_trace_ops_t ust_ops;

void stack_trace();
void stack_trace_istate(istate_t *istate);
void stack_trace_ctx(const stack_trace_ops_t *ops, stack_trace_context_t *ctx);

// The platform's frame operations.
bool kernel_stack_trace_context_validate(stack_trace_context_t *ctx);
bool kernel_frame_pointer_prev(stack_trace_context_t *ctx, uintptr_t *prev);
bool kernel_return_address_get(stack_trace_context_t *ctx, uintptr_t *ra);
bool uspace_stack_trace_context_validate(stack_trace_context_t *ctx);
bool uspace_frame_pointer_prev(stack_trace_context_t *ctx, uintptr_t *prev);
bool uspace_return_address_get(stack_trace_context_t *ctx, uintptr_t *ra);

// The caller's frame pointer and the address it was called from.
extern "C" uintptr_t frame_pointer_get();
extern "C" uintptr_t program_counter_get();
