// Sun keyboard key maps: primary, and secondary for shift. Keys not listed give '?'.
#include <genarch/kbrd/scanc.h>
#include <genarch/srln/srln_decoder.h>

namespace {

struct sc_maps_t {
	uint32_t primary[SC_MAP_SIZE];
	uint32_t secondary[SC_MAP_SIZE];
};

constexpr void sc_set(sc_maps_t &m, unsigned key, uint32_t primary, uint32_t secondary)
{
	m.primary[key] = primary;
	m.secondary[key] = secondary;
}

constexpr void sc_row(sc_maps_t &m, unsigned first, const char *primary, const char *secondary)
{
	for (unsigned i = 0; primary[i] != 0; i++)
		sc_set(m, first + i, static_cast<uint8_t>(primary[i]),
		    static_cast<uint8_t>(secondary[i]));
}

constexpr sc_maps_t sc_build()
{
	sc_maps_t m{};
	for (unsigned i = 0; i < SC_MAP_SIZE; i++)
		sc_set(m, i, '?', '?');

	sc_row(m, 0x1e, "1234567890-=", "!@#$%^&*()_+");
	sc_set(m, 0x2a, '`', '~');
	sc_row(m, 0x36, "qwertyuiop[]", "QWERTYUIOP{}");
	sc_row(m, 0x4d, "asdfghjkl;'\\", "ASDFGHJKL:\"|");
	sc_row(m, 0x64, "zxcvbnm,./", "ZXCVBNM<>?");
	sc_set(m, 0x79, ' ', ' ');
	sc_set(m, 0x2b, '\b', '\b');
	sc_set(m, 0x35, '\t', '\t');
	sc_set(m, 0x59, '\n', '\n');
	sc_set(m, 0x5a, '\n', '\n');

	sc_set(m, 0x14, U_UP_ARROW, U_UP_ARROW);
	sc_set(m, 0x1b, U_DOWN_ARROW, U_DOWN_ARROW);
	sc_set(m, 0x18, U_LEFT_ARROW, U_LEFT_ARROW);
	sc_set(m, 0x1c, U_RIGHT_ARROW, U_RIGHT_ARROW);
	sc_set(m, 0x34, U_HOME_ARROW, U_HOME_ARROW);
	sc_set(m, 0x4a, U_END_ARROW, U_END_ARROW);
	sc_set(m, 0x42, U_DELETE, U_DELETE);
	sc_set(m, 0x1d, U_ESCAPE, U_ESCAPE);
	sc_set(m, 0x60, U_PAGE_UP, U_PAGE_UP);
	sc_set(m, 0x7b, U_PAGE_DOWN, U_PAGE_DOWN);

	// Keypad.
	const unsigned ops[] = {0x2e, 0x2f, 0x47, 0x7d, 0x32};
	const char opc[] = "/*-+.";
	for (unsigned i = 0; i < 5; i++)
		sc_set(m, ops[i], static_cast<uint8_t>(opc[i]), static_cast<uint8_t>(opc[i]));
	const unsigned digits[] = {0x44, 0x45, 0x46, 0x5b, 0x5c, 0x5d, 0x70, 0x71, 0x72, 0x5e};
	const char digc[] = "7894561230";
	for (unsigned i = 0; i < 10; i++)
		sc_set(m, digits[i], static_cast<uint8_t>(digc[i]), static_cast<uint8_t>(digc[i]));
	return m;
}

constexpr sc_maps_t sc_maps = sc_build();

}  // namespace

static_assert(sc_maps.primary[0x36] == 'q' && sc_maps.secondary[0x36] == 'Q');
static_assert(sc_maps.secondary[0x1f] == '@' && sc_maps.secondary[0x58] == '|');

const uint32_t (&sc_primary_map)[SC_MAP_SIZE] = sc_maps.primary;
const uint32_t (&sc_secondary_map)[SC_MAP_SIZE] = sc_maps.secondary;
