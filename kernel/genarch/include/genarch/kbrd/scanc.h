// Sun keyboard scan codes: the key maps and the special keys.
#pragma once

#include <typedefs.h>

#define SC_LSHIFT 0x63
#define SC_RSHIFT 0x6e
#define SC_CAPSLOCK 0x77
#define SC_IGNORE 0x7f
#define SC_RELEASE 0x80

#define SC_MAP_SIZE 128

extern const uint32_t (&sc_primary_map)[SC_MAP_SIZE];
extern const uint32_t (&sc_secondary_map)[SC_MAP_SIZE];
