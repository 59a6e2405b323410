// Bit arrays over caller-supplied bytes, with range operations.
#pragma once

#include <typedefs.h>

// Bit i is bit (i mod 8) of byte i / 8, least significant bit first.
struct bitmap_t {
	uint8_t *map;
	size_t bits;
};

constexpr size_t BITMAP_BITS_PER_BYTE = 8;

// Bytes needed for a bitmap of `bits` bits.
[[nodiscard]] constexpr size_t bitmap_size(size_t bits)
{
	return bits / BITMAP_BITS_PER_BYTE + (bits % BITMAP_BITS_PER_BYTE != 0 ? 1 : 0);
}

void bitmap_initialize(bitmap_t *bitmap, uint8_t *map, size_t bits);
void bitmap_set_range(bitmap_t *bitmap, size_t start, size_t bits);
void bitmap_clear_range(bitmap_t *bitmap, size_t start, size_t bits);
void bitmap_copy(bitmap_t *dst, bitmap_t *src, size_t bits);

[[nodiscard]] bool bitmap_get(const bitmap_t *bitmap, size_t index);

// Find the lowest run of `count` clear bits; false when there is none or `count` is 0.
[[nodiscard]] bool bitmap_find_range(const bitmap_t *bitmap, size_t count, size_t *index);

// Find as bitmap_find_range does and set the run found.
[[nodiscard]] bool bitmap_allocate_range(bitmap_t *bitmap, size_t count, size_t *index);
