/* The frame the common trap entry opens: shared by the entry code, istate_get and the debugger. */
#pragma once

#include <arch/stack.h>

/*
 * A minimal ABI frame, two outgoing argument slots (a system call's number is the seventh
 * argument), then the interrupted state, Y and the globals %g1-%g7.
 */
#define TRAP_FRAME_SIZE 288
#define TRAP_FRAME_ARG7 STACK_FRAME_MIN
#define TRAP_FRAME_ISTATE (STACK_FRAME_MIN + 16)
#define TRAP_FRAME_Y (TRAP_FRAME_ISTATE + 24)
#define TRAP_FRAME_G1 (TRAP_FRAME_Y + 8)
#define TRAP_FRAME_END (TRAP_FRAME_G1 + 7 * 8)

/* The kernel stack pointer of a user thread: stack top minus the bias and 16 bytes. */
#define KSTACK_TOP_GAP 16
/* So a trap from user space leaves its istate this far below the top of the kernel stack. */
#define ISTATE_BELOW_STACK_TOP (KSTACK_TOP_GAP + TRAP_FRAME_SIZE - TRAP_FRAME_ISTATE)

/* Flags the vectors hand to the common entry in %g3. */
#define TRAP_FLAG_DONE 1    /* continue after the trapping instruction */
#define TRAP_FLAG_IRQ_OFF 2 /* keep interrupts disabled in the handler */
#define TRAP_FLAG_SYSCALL 4 /* handler(a1, ..., a6, number), its result to the caller's %o0 */

/* Window states: which spill and fill vectors serve the windows. */
#define WSTATE_KERNEL \
	0             /* kernel windows to the kernel stack; user windows ("other") to the buffer */
#define WSTATE_USER 1 /* user windows to and from the user stack */
#define WSTATE_USER_TRAP 2 /* during the entry from user space: user windows to the buffer */

/* The register-window buffer of a user thread: 8 windows, aligned to its size. */
#define UWB_BYTES 1024
#define UWB_WINDOW 128

#define NWINDOWS 8

#if TRAP_FRAME_END > TRAP_FRAME_SIZE
#error the trap frame overflows
#endif
