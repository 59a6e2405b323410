// The stack walker: frames with their symbols, through the platform's frame operations.
#include <debug/stacktrace.h>
#include <debug/symtab.h>
#include <arch/istate.h>
#include <print.h>

const stack_trace_ops_t kst_ops = {
    kernel_stack_trace_context_validate,
    kernel_frame_pointer_prev,
    kernel_return_address_get,
    kernel_symbol_resolve,
};

const stack_trace_ops_t ust_ops = {
    uspace_stack_trace_context_validate,
    uspace_frame_pointer_prev,
    uspace_return_address_get,
    nullptr,
};

void stack_trace_ctx(const stack_trace_ops_t *ops, stack_trace_context_t *ctx)
{
	for (int cnt = 0; cnt < STACK_FRAMES_MAX; cnt++) {
		if (!ops->stack_trace_context_validate(ctx))
			break;

		const char *name;
		uintptr_t offset;
		if (ops->symbol_resolve && ops->symbol_resolve(ctx->pc, &name, &offset)) {
			if (offset != 0)
				printf("%p: %s()+%p\n", reinterpret_cast<void *>(ctx->fp), name,
				    reinterpret_cast<void *>(offset));
			else
				printf("%p: %s()\n", reinterpret_cast<void *>(ctx->fp), name);
		} else {
			printf("%p: %p()\n", reinterpret_cast<void *>(ctx->fp),
			    reinterpret_cast<void *>(ctx->pc));
		}

		uintptr_t pc;
		uintptr_t fp;
		if (!ops->return_address_get(ctx, &pc))
			break;
		if (!ops->frame_pointer_prev(ctx, &fp))
			break;
		ctx->fp = fp;
		ctx->pc = pc;
	}
}

void stack_trace()
{
	stack_trace_context_t ctx = {frame_pointer_get(), program_counter_get(), nullptr};
	stack_trace_ctx(&kst_ops, &ctx);
}

void stack_trace_istate(istate_t *istate)
{
	stack_trace_context_t ctx = {istate_get_fp(istate), istate_get_pc(istate), istate};
	stack_trace_ctx(istate_from_uspace(istate) ? &ust_ops : &kst_ops, &ctx);
}
