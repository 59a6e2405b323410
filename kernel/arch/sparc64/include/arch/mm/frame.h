// Frame geometry of this platform.
#pragma once

#define FRAME_WIDTH 13
#define FRAME_SIZE (1 << FRAME_WIDTH)

#ifndef __ASSEMBLER__
// Clears the frame at a kernel address, a double word at a time.
extern "C" void frame_zero(void *kva);
#endif
