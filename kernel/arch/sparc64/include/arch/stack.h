// Kernel stack geometry: size, alignment and the SPARC V9 stack bias.
#pragma once

#define STACK_SIZE 8192
#define STACK_SIZE_SHIFT 13  // log2 of STACK_SIZE
// Every frame pointer and stack pointer is 2047 below the frame it names (V9 ABI).
#define STACK_BIAS 2047
// A frame's minimum: 16 window-save slots of 8 bytes and 6 argument slots.
#define STACK_WINDOW_SAVE_AREA_SIZE (16 * 8)
#define STACK_ARG_SAVE_AREA_SIZE (6 * 8)
#define STACK_FRAME_MIN 176
// Where a window's save area keeps its %i6 (the caller's stack pointer) and %i7 (the return
// address).
#define STACK_WINDOW_FP_SLOT (14 * 8)
#define STACK_WINDOW_RA_SLOT (15 * 8)
#define STACK_ALIGNMENT 16
