// Scan codes to characters. Caps lock changes state when its key is released.
#include <genarch/kbrd/kbrd_decoder.h>
#include <genarch/kbrd/scanc.h>

static bool kbrd_is_shift(uint8_t key)
{
	return key == SC_LSHIFT || key == SC_RSHIFT;
}

bool kbrd_decode(kbrd_state_t *state, uint8_t code, uint32_t *ch)
{
	if (code == SC_IGNORE)
		return false;

	uint8_t key = code & 0x7f;
	if (code & SC_RELEASE) {
		if (kbrd_is_shift(key)) {
			state->keyflags &= ~PRESSED_SHIFT;
		} else if (key == SC_CAPSLOCK) {
			state->keyflags &= ~PRESSED_CAPSLOCK;
			state->lockflags ^= LOCKED_CAPSLOCK;
		}
		return false;
	}

	if (kbrd_is_shift(key)) {
		state->keyflags |= PRESSED_SHIFT;
		return false;
	}
	if (key == SC_CAPSLOCK) {
		state->keyflags |= PRESSED_CAPSLOCK;
		return false;
	}

	bool shift = state->keyflags & PRESSED_SHIFT;
	bool capslock =
	    (state->keyflags & PRESSED_CAPSLOCK) || (state->lockflags & LOCKED_CAPSLOCK);
	uint32_t primary = sc_primary_map[key];
	// Caps lock affects letters only.
	if (capslock && primary >= 'a' && primary <= 'z')
		shift = !shift;
	*ch = shift ? sc_secondary_map[key] : primary;
	return true;
}
