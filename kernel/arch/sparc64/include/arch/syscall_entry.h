/*
 * What the system-call entry reads of the kernel's records, shared by the assembly and the C++
 * side, which checks every number (arch/sparc64/src/syscall/syscall.cpp).
 */
#pragma once

#include <arch/stack.h>
#include <arch/trap_frame.h>

/* Entries of syscall_table; trap numbers from here on go to syscall_handler's rejection. */
#define SYSCALL_TABLE_ENTRIES 45

/* the_t */
#define THE_OFFSET_THREAD 8
#define THE_OFFSET_TASK 16

/* thread_t */
#define THREAD_OFFSET_INTERRUPTED 379
#define THREAD_OFFSET_UCYCLES 472
#define THREAD_OFFSET_KCYCLES 480
#define THREAD_OFFSET_LAST_CYCLE 488
#define THREAD_OFFSET_USPACE_STATE 680

/* task_t: the debugging session's state, non-zero while a debugger is attached */
#define TASK_OFFSET_UDEBUG_STATE 3584

/*
 * The entry finds THE by rounding its stack pointer down to the stack's base: the trap frame
 * below the top of the kernel stack must lie in the same stack, bias and all.
 */
#if STACK_BIAS + KSTACK_TOP_GAP + TRAP_FRAME_SIZE >= STACK_SIZE
#error the stack pointer of the trap frame leaves the kernel stack
#endif
