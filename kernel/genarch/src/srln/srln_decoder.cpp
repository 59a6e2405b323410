// Terminal bytes to console characters.
#include <genarch/srln/srln_decoder.h>

static constexpr uint8_t ESC = 0x1b;

bool srln_decode(srln_state_t *state, uint8_t byte, uint32_t *ch)
{
	uint32_t c = byte;

	if (state->escape != 0) {
		state->escape = (state->escape << 8) + byte;
		switch (state->escape) {
		case 0x1b4f:           // ESC O
		case 0x1b5b:           // ESC [
		case 0x1b5b31:         // ESC [ 1
		case 0x1b5b33:         // ESC [ 3
		case 0x1b5b34:         // ESC [ 4
			return false;  // still open
		// Cursor keys come as ESC [ x, or as ESC O x in the terminal's application mode.
		case 0x1b5b41:
		case 0x1b4f41:
			c = U_UP_ARROW;
			break;
		case 0x1b5b42:
		case 0x1b4f42:
			c = U_DOWN_ARROW;
			break;
		case 0x1b5b43:
		case 0x1b4f43:
			c = U_RIGHT_ARROW;
			break;
		case 0x1b5b44:
		case 0x1b4f44:
			c = U_LEFT_ARROW;
			break;
		// Home and End: xterm's ESC [ H / ESC O H, and the ESC [ 1 ~ / ESC [ 4 ~ of the
		// Linux console, screen and tmux.
		case 0x1b5b48:
		case 0x1b4f48:
		case 0x1b5b317e:
			c = U_HOME_ARROW;
			break;
		case 0x1b5b46:
		case 0x1b4f46:
		case 0x1b5b347e:
			c = U_END_ARROW;
			break;
		case 0x1b5b337e:
			c = U_DELETE;
			break;
		default:
			// An unknown sequence: only its last byte goes on, as an ordinary byte.
			break;
		}
		state->escape = 0;
		if (c > 0xff) {
			state->cr = false;
			*ch = c;
			return true;
		}
	}

	if (c == ESC) {
		state->escape = ESC;
		return false;
	}

	if (c == '\n' && state->cr) {
		state->cr = false;
		return false;
	}
	if (c == '\r') {
		c = '\n';
		state->cr = true;
	} else {
		state->cr = false;
	}
	if (c == 0x7f)
		c = '\b';

	*ch = c;
	return true;
}
