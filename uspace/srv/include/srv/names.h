// Service names travel as two message words: up to 16 bytes, zero-padded, first byte highest.
#pragma once

#include <stdint.h>

constexpr unsigned SERVICE_NAME_MAX = 16;

struct service_name_t {
	uint64_t w[2];
};

// False when the name is empty or longer than SERVICE_NAME_MAX.
inline bool service_name_pack(const char *name, service_name_t *out)
{
	out->w[0] = out->w[1] = 0;
	unsigned i = 0;
	for (; name[i]; i++) {
		if (i >= SERVICE_NAME_MAX)
			return false;
		out->w[i / 8] |= static_cast<uint64_t>(static_cast<uint8_t>(name[i]))
		    << (56 - 8 * (i % 8));
	}
	return i > 0;
}

// buf holds SERVICE_NAME_MAX + 1 bytes.
inline void service_name_unpack(const service_name_t &name, char *buf)
{
	unsigned i = 0;
	for (; i < SERVICE_NAME_MAX; i++) {
		char c = static_cast<char>(name.w[i / 8] >> (56 - 8 * (i % 8)));
		if (!c)
			break;
		buf[i] = c;
	}
	buf[i] = 0;
}
