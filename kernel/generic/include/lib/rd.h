// RAM-disk images: the header the boot image carries and its publication to user space.
#pragma once

#include <typedefs.h>

// The header at the start of the image; packed, the size fields in the order data_type names.
struct rd_header_t {
	uint8_t magic[4];  // "QRDK"
	uint8_t version;
	uint8_t data_type;
	uint8_t header_size[4];
	uint8_t data_size[8];
} __attribute__((packed));

static_assert(sizeof(rd_header_t) == 18);
static_assert(__builtin_offsetof(rd_header_t, data_type) == 5);
static_assert(__builtin_offsetof(rd_header_t, header_size) == 6);
static_assert(__builtin_offsetof(rd_header_t, data_size) == 10);

constexpr uint8_t RD_VERSION = 1;
constexpr uint8_t RD_DATA_LE = 1;
constexpr uint8_t RD_DATA_BE = 2;
constexpr uint64_t RD_ALIGNMENT = 8192;

enum rd_rc_t : int {
	RE_OK = 0,
	RE_INVALID = 1,
	RE_UNSUPPORTED = 2,
};

// Publishes the RAM disk of the image of size bytes at header (a kernel address).
[[nodiscard]] int init_rd(const void *header, size_t size);
