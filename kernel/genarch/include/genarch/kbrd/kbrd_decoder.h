// The keyboard layer's translation: scan codes to characters with shift and caps lock.
#pragma once

#include <typedefs.h>

#define PRESSED_SHIFT 1
#define PRESSED_CAPSLOCK 2
#define LOCKED_CAPSLOCK 1

struct kbrd_state_t {
	uint32_t keyflags;
	uint32_t lockflags;
};

inline void kbrd_state_initialize(kbrd_state_t *state)
{
	state->keyflags = 0;
	state->lockflags = 0;
}

// Feeds one scan code; returns true and sets *ch when the code yields a character. The caller
// serialises calls (the layer's keylock).
bool kbrd_decode(kbrd_state_t *state, uint8_t code, uint32_t *ch);
