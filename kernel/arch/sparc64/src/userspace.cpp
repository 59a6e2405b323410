// Entering user space for the first time.
#include <arch/userspace.h>
#include <arch/asm.h>
#include <arch/stack.h>
#include <arch/trap_frame.h>
#include <proc/thread.h>

void userspace(uspace_arg_t *kernel_uarg)
{
	interrupts_disable();
	switch_to_userspace(kernel_uarg->entry,
	    kernel_uarg->stack + STACK_SIZE - STACK_BIAS - KSTACK_TOP_GAP, kernel_uarg->user_arg);
}
