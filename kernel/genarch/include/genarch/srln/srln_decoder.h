// The serial-line layer's translation: terminal escape sequences to console key codes, carriage
// returns to line feeds, DEL to backspace.
#pragma once

#include <typedefs.h>

#define U_UP_ARROW 0x2191
#define U_DOWN_ARROW 0x2193
#define U_LEFT_ARROW 0x2190
#define U_RIGHT_ARROW 0x2192
#define U_HOME_ARROW 0x21f1
#define U_END_ARROW 0x21f2
#define U_DELETE 0x2421
#define U_ESCAPE 0x241b
#define U_PAGE_UP 0x21de
#define U_PAGE_DOWN 0x21df

struct srln_state_t {
	uint64_t escape;  // bytes of the open escape sequence; 0 when none is open
	bool cr;          // the previous byte was a carriage return
};

inline void srln_state_initialize(srln_state_t *state)
{
	state->escape = 0;
	state->cr = false;
}

// Feeds one byte; returns true and sets *ch when a character is to be passed on.
bool srln_decode(srln_state_t *state, uint8_t byte, uint32_t *ch);
