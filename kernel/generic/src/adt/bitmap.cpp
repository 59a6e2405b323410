// Bit arrays: ranges are done a byte at a time between their partial first and last bytes.
#include <adt/bitmap.h>
#include <debug.h>
#include <macros.h>

// Range check without the wrap-around of start + bits, reported as the plain sum.
#define BITMAP_ASSERT_RANGE(bitmap, start, bits) \
	do { \
		if (!((bits) <= (bitmap)->bits && (start) <= (bitmap)->bits - (bits))) \
			panic_assert("%s() at %s:%u:\n%s", __func__, __FILE__, __LINE__, \
			    "start + bits <= bitmap->bits"); \
	} while (0)

void bitmap_initialize(bitmap_t *bitmap, uint8_t *map, size_t bits)
{
	bitmap->map = map;
	bitmap->bits = bits;
}

static void bitmap_change_range(bitmap_t *bitmap, size_t start, size_t bits, bool set)
{
	if (bits == 0)
		return;

	size_t aligned_start = ALIGN_UP(start, BITMAP_BITS_PER_BYTE);
	size_t lead = min(aligned_start - start, bits);
	uint8_t *map = bitmap->map;

	if (start + bits < aligned_start) {
		// The whole range lies inside the byte of start.
		uint8_t mask =
		    static_cast<uint8_t>(((1u << lead) - 1) << (start % BITMAP_BITS_PER_BYTE));
		if (set)
			map[start / BITMAP_BITS_PER_BYTE] |= mask;
		else
			map[start / BITMAP_BITS_PER_BYTE] &= static_cast<uint8_t>(~mask);
		return;
	}

	if (lead != 0) {
		// The top `lead` bits of the byte of start.
		uint8_t mask = static_cast<uint8_t>(0xffu << (BITMAP_BITS_PER_BYTE - lead));
		if (set)
			map[start / BITMAP_BITS_PER_BYTE] |= mask;
		else
			map[start / BITMAP_BITS_PER_BYTE] &= static_cast<uint8_t>(~mask);
	}

	size_t rest = bits - lead;
	size_t byte = aligned_start / BITMAP_BITS_PER_BYTE;
	size_t whole = rest / BITMAP_BITS_PER_BYTE;
	size_t trailing = rest % BITMAP_BITS_PER_BYTE;

	for (size_t i = 0; i < whole; i++)
		map[byte + i] = set ? 0xff : 0;

	if (trailing != 0) {
		uint8_t mask = static_cast<uint8_t>((1u << trailing) - 1);
		if (set)
			map[byte + whole] |= mask;
		else
			map[byte + whole] &= static_cast<uint8_t>(~mask);
	}
}

void bitmap_set_range(bitmap_t *bitmap, size_t start, size_t bits)
{
	BITMAP_ASSERT_RANGE(bitmap, start, bits);
	bitmap_change_range(bitmap, start, bits, true);
}

void bitmap_clear_range(bitmap_t *bitmap, size_t start, size_t bits)
{
	BITMAP_ASSERT_RANGE(bitmap, start, bits);
	bitmap_change_range(bitmap, start, bits, false);
}

void bitmap_copy(bitmap_t *dst, bitmap_t *src, size_t bits)
{
	ASSERT(bits <= dst->bits);
	ASSERT(bits <= src->bits);

	size_t whole = bits / BITMAP_BITS_PER_BYTE;
	for (size_t i = 0; i < whole; i++)
		dst->map[i] = src->map[i];

	size_t trailing = bits % BITMAP_BITS_PER_BYTE;
	if (trailing != 0) {
		bitmap_change_range(dst, whole * BITMAP_BITS_PER_BYTE, trailing, false);
		dst->map[whole] |= static_cast<uint8_t>(src->map[whole] & ((1u << trailing) - 1));
	}
}

bool bitmap_get(const bitmap_t *bitmap, size_t index)
{
	ASSERT(index < bitmap->bits);
	return (bitmap->map[index / BITMAP_BITS_PER_BYTE] >> (index % BITMAP_BITS_PER_BYTE)) & 1;
}

bool bitmap_find_range(const bitmap_t *bitmap, size_t count, size_t *index)
{
	if (count == 0 || count > bitmap->bits)
		return false;

	size_t run = 0;
	size_t i = 0;
	while (i < bitmap->bits) {
		// Skip full bytes outside a run; they can neither start nor continue one.
		if (run == 0 && i % BITMAP_BITS_PER_BYTE == 0 &&
		    bitmap->map[i / BITMAP_BITS_PER_BYTE] == 0xff) {
			i += BITMAP_BITS_PER_BYTE;
			continue;
		}

		if (bitmap_get(bitmap, i)) {
			run = 0;
		} else if (++run == count) {
			*index = i + 1 - count;
			return true;
		}
		i++;
	}
	return false;
}

bool bitmap_allocate_range(bitmap_t *bitmap, size_t count, size_t *index)
{
	size_t found;
	if (!bitmap_find_range(bitmap, count, &found))
		return false;

	bitmap_set_range(bitmap, found, count);
	*index = found;
	return true;
}
