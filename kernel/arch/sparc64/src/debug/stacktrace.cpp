// sparc64 frame operations: each frame's window save area holds the caller's %fp and %i7.
#include <debug/stacktrace.h>
#include <arch/asm.h>
#include <arch/stack.h>

#define FRAME_OFFSET_FP_PREV (14 * 8)
#define FRAME_OFFSET_RA (15 * 8)

// Frames of the current kernel stack only. The chain ends at a zero frame, or at the frame a new
// context starts with at the very top of a stack, which belongs to no function.
bool kernel_stack_trace_context_validate(stack_trace_context_t *ctx)
{
	uintptr_t frame = ctx->fp + STACK_BIAS;
	uintptr_t base = get_stack_base();
	return ctx->fp != 0 && frame != 0 && (frame & (STACK_ALIGNMENT - 1)) == 0 && frame >= base &&
	    frame + STACK_FRAME_MIN < base + STACK_SIZE;
}

bool kernel_frame_pointer_prev(stack_trace_context_t *ctx, uintptr_t *prev)
{
	*prev = *reinterpret_cast<uintptr_t *>(ctx->fp + STACK_BIAS + FRAME_OFFSET_FP_PREV);
	return true;
}

bool kernel_return_address_get(stack_trace_context_t *ctx, uintptr_t *ra)
{
	*ra = *reinterpret_cast<uintptr_t *>(ctx->fp + STACK_BIAS + FRAME_OFFSET_RA);
	return true;
}

// User stacks are read through the user-memory copy, which comes with user space.
bool uspace_stack_trace_context_validate(stack_trace_context_t *)
{
	return false;
}

bool uspace_frame_pointer_prev(stack_trace_context_t *, uintptr_t *)
{
	return false;
}

bool uspace_return_address_get(stack_trace_context_t *, uintptr_t *)
{
	return false;
}
