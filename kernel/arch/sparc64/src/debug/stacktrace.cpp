// sparc64 frame operations: each frame's window save area holds the caller's %fp and %i7.
#include <debug/stacktrace.h>
#include <arch/asm.h>
#include <arch/istate.h>
#include <arch/stack.h>
#include <arch/trap_frame.h>

// The common trap entry's frame; what it called from is the interrupted code, not its %o7.
extern "C" char trap_entry[], trap_entry_end[];

// The stack a trace walks: the one holding the state it starts from, else the current one.
static uintptr_t trace_stack_base(const stack_trace_context_t *ctx)
{
	if (ctx->istate != nullptr)
		return reinterpret_cast<uintptr_t>(ctx->istate) &
		    ~(static_cast<uintptr_t>(STACK_SIZE) - 1);
	return get_stack_base();
}

// Frames of one kernel stack only. The chain ends at a zero frame, or at the frame a new context
// starts with at the very top of a stack, which belongs to no function.
bool kernel_stack_trace_context_validate(stack_trace_context_t *ctx)
{
	uintptr_t frame = ctx->fp + STACK_BIAS;
	uintptr_t base = trace_stack_base(ctx);
	return ctx->fp != 0 && frame != 0 && (frame & (STACK_ALIGNMENT - 1)) == 0 &&
	    frame >= base && frame + STACK_FRAME_MIN < base + STACK_SIZE;
}

bool kernel_frame_pointer_prev(stack_trace_context_t *ctx, uintptr_t *prev)
{
	*prev = *reinterpret_cast<uintptr_t *>(ctx->fp + STACK_BIAS + STACK_WINDOW_FP_SLOT);
	return true;
}

// A trap frame's caller is the code the trap interrupted, at its saved program counter: the
// window's %i7 is only the interrupted code's last call.
bool kernel_return_address_get(stack_trace_context_t *ctx, uintptr_t *ra)
{
	uintptr_t entry = reinterpret_cast<uintptr_t>(trap_entry);
	uintptr_t entry_end = reinterpret_cast<uintptr_t>(trap_entry_end);
	if (ctx->pc >= entry && ctx->pc < entry_end) {
		auto *istate =
		    reinterpret_cast<istate_t *>(ctx->fp + STACK_BIAS + TRAP_FRAME_ISTATE);
		*ra = istate->tpc;
		return true;
	}
	*ra = *reinterpret_cast<uintptr_t *>(ctx->fp + STACK_BIAS + STACK_WINDOW_RA_SLOT);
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
