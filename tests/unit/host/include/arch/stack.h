// Host stand-in: kernel stack geometry.
#pragma once

#define STACK_SIZE 8192
#define STACK_BIAS 0
#define STACK_FRAME_MIN 176
#define STACK_ALIGNMENT 16
