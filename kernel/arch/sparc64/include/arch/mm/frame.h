// Frame geometry of this platform.
#pragma once

#define FRAME_WIDTH 13
#define FRAME_SIZE (1 << FRAME_WIDTH)
