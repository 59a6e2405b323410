// Bitmaps: range set, clear and copy against a bit-per-element model, and run allocation.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "kernel_names.h"
#include <adt/bitmap.h>

namespace
{

// A bitmap over exactly bitmap_size(bits) heap bytes, so that ASan sees any write past its end,
// together with the model of what it should hold.
struct checked_bitmap {
	explicit checked_bitmap(size_t bits, uint8_t fill = 0)
	    : bytes(new uint8_t[bitmap_size(bits)]), model(bits, fill != 0)
	{
		for (size_t i = 0; i < bitmap_size(bits); i++)
			bytes[i] = fill;
		bitmap_initialize(&bm, bytes.get(), bits);
	}

	void set(size_t start, size_t count, bool value)
	{
		if (value)
			bitmap_set_range(&bm, start, count);
		else
			bitmap_clear_range(&bm, start, count);
		for (size_t i = start; i < start + count; i++)
			model[i] = value;
	}

	void expect_matches() const
	{
		for (size_t i = 0; i < model.size(); i++)
			ASSERT_EQ(bitmap_get(&bm, i), model[i]) << "bit " << i;
	}

	std::unique_ptr<uint8_t[]> bytes;
	std::vector<bool> model;
	bitmap_t bm;
};

TEST(Bitmap, InitializeLeavesContents)
{
	uint8_t map[2] = {0xa5, 0x5a};
	bitmap_t bm;
	bitmap_initialize(&bm, map, 16);
	EXPECT_EQ(bm.map, map);
	EXPECT_EQ(bm.bits, 16u);
	EXPECT_EQ(map[0], 0xa5);
	EXPECT_EQ(map[1], 0x5a);
	EXPECT_TRUE(bitmap_get(&bm, 0));
	EXPECT_FALSE(bitmap_get(&bm, 1));
}

TEST(Bitmap, SizeRoundsUpToBytes)
{
	static_assert(bitmap_size(0) == 0);
	static_assert(bitmap_size(1) == 1);
	static_assert(bitmap_size(8) == 1);
	static_assert(bitmap_size(9) == 2);
	static_assert(bitmap_size(64) == 8);
}

struct range_case {
	size_t bits; // size of the bitmap
	size_t start;
	size_t count;
	std::vector<uint8_t> expected; // bytes after setting the range in a clear bitmap
};

void PrintTo(const range_case &c, std::ostream *os)
{
	*os << c.start << "+" << c.count << " of " << c.bits;
}

class BitmapRange : public testing::TestWithParam<range_case>
{
};

TEST_P(BitmapRange, SetThenClear)
{
	const range_case &c = GetParam();
	checked_bitmap b(c.bits);
	b.set(c.start, c.count, true);
	for (size_t i = 0; i < c.expected.size(); i++)
		EXPECT_EQ(b.bytes[i], c.expected[i]) << "byte " << i;
	b.expect_matches();

	// Clearing the same range in a full bitmap leaves the complement.
	checked_bitmap f(c.bits, 0xff);
	f.set(c.start, c.count, false);
	for (size_t i = 0; i < c.expected.size(); i++)
		EXPECT_EQ(f.bytes[i], static_cast<uint8_t>(~c.expected[i])) << "byte " << i;
	f.expect_matches();
}

INSTANTIATE_TEST_SUITE_P(Cases, BitmapRange,
    testing::Values(range_case{16, 6, 3, {0xc0, 0x01}}, // crosses a byte boundary
        range_case{16, 2, 2, {0x0c, 0x00}},             // inside one byte
        range_case{16, 0, 0, {0x00, 0x00}},             // nothing
        range_case{16, 16, 0, {0x00, 0x00}},            // nothing at the very end
        range_case{16, 0, 8, {0xff, 0x00}},             // one aligned byte
        range_case{16, 0, 16, {0xff, 0xff}},            // everything
        range_case{16, 7, 1, {0x80, 0x00}},             // last bit of a byte
        range_case{16, 8, 1, {0x00, 0x01}},             // first bit of a byte
        range_case{16, 5, 3, {0xe0, 0x00}},             // ends exactly at a byte boundary
        range_case{16, 15, 1, {0x00, 0x80}},            // the last bit of the bitmap
        range_case{12, 4, 8, {0xf0, 0x0f}},             // up to the end of a partial last byte
        range_case{24, 3, 18, {0xf8, 0xff, 0x1f}},      // partial, whole, partial
        range_case{136, 60, 10, {0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}}, // across a 64-bit word
        range_case{136, 63, 66,
            {0, 0, 0, 0, 0, 0, 0, 0x80, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}}),
    [](const testing::TestParamInfo<range_case> &p) {
	    return "Of" + std::to_string(p.param.bits) + "From" + std::to_string(p.param.start) +
	           "Count" + std::to_string(p.param.count);
    });

TEST(Bitmap, RandomRangesMatchModel)
{
	std::mt19937_64 rng(42);
	for (size_t bits : {1ul, 7ul, 8ul, 9ul, 63ul, 64ul, 65ul, 200ul}) {
		checked_bitmap b(bits);
		for (int step = 0; step < 400; step++) {
			size_t start = rng() % (bits + 1);
			size_t count = rng() % (bits - start + 1);
			b.set(start, count, rng() % 2);
			b.expect_matches();
		}
	}
}

struct copy_case {
	size_t bits;
	std::vector<uint8_t> dst;
	std::vector<uint8_t> src;
	std::vector<uint8_t> expected;
};

void PrintTo(const copy_case &c, std::ostream *os)
{
	*os << c.bits << " bits";
}

class BitmapCopy : public testing::TestWithParam<copy_case>
{
};

TEST_P(BitmapCopy, CopiesOnlyTheFirstBits)
{
	const copy_case &c = GetParam();
	std::vector<uint8_t> dst = c.dst, src = c.src;
	bitmap_t d, s;
	bitmap_initialize(&d, dst.data(), dst.size() * 8);
	bitmap_initialize(&s, src.data(), src.size() * 8);
	bitmap_copy(&d, &s, c.bits);
	EXPECT_EQ(dst, c.expected);
	EXPECT_EQ(src, c.src);
}

INSTANTIATE_TEST_SUITE_P(Cases, BitmapCopy,
    testing::Values(
        copy_case{12, {0xff, 0xff}, {0x12, 0x34}, {0x12, 0xf4}}, // keeps the top 4 bits of byte 1
        copy_case{12, {0x00, 0x00}, {0xff, 0xff}, {0xff, 0x0f}},
        copy_case{0, {0xaa, 0xaa}, {0x55, 0x55}, {0xaa, 0xaa}},
        copy_case{8, {0xaa, 0xaa}, {0x55, 0x55}, {0x55, 0xaa}},
        copy_case{16, {0xaa, 0xaa}, {0x55, 0x55}, {0x55, 0x55}},
        copy_case{3, {0xff}, {0x02}, {0xfa}}),
    [](const testing::TestParamInfo<copy_case> &p) {
	    return std::to_string(p.param.bits) + "BitsOf" + std::to_string(p.param.dst.size()) +
	           "Bytes" + std::to_string(p.index);
    });

TEST(BitmapDeathTest, RangesBeyondTheEndPanic)
{
	uint8_t map[2] = {};
	bitmap_t bm;
	bitmap_initialize(&bm, map, 16);
	EXPECT_DEATH(bitmap_set_range(&bm, 10, 7), "start \\+ bits <= bitmap->bits");
	EXPECT_DEATH(bitmap_clear_range(&bm, 17, 0), "start \\+ bits <= bitmap->bits");
	// A sum that wraps around is out of range too, not a small number.
	EXPECT_DEATH(bitmap_set_range(&bm, 8, SIZE_MAX - 3), "start \\+ bits <= bitmap->bits");
	EXPECT_DEATH(bitmap_clear_range(&bm, SIZE_MAX, 2), "start \\+ bits <= bitmap->bits");

	bitmap_t small;
	bitmap_initialize(&small, map, 4);
	EXPECT_DEATH(bitmap_copy(&small, &bm, 5), "bits <= dst->bits");
	EXPECT_DEATH(bitmap_copy(&bm, &small, 5), "bits <= src->bits");
}

struct find_case {
	const char *name;
	size_t bits;
	std::vector<std::pair<size_t, size_t>> taken; // ranges set beforehand
	size_t count;
	bool found;
	size_t index;
};

void PrintTo(const find_case &c, std::ostream *os)
{
	*os << c.count << " of " << c.bits;
}

class BitmapFind : public testing::TestWithParam<find_case>
{
};

TEST_P(BitmapFind, LowestFreeRun)
{
	const find_case &c = GetParam();
	checked_bitmap b(c.bits);
	for (auto [start, count] : c.taken)
		b.set(start, count, true);

	size_t index = 12345;
	ASSERT_EQ(bitmap_find_range(&b.bm, c.count, &index), c.found);
	if (!c.found) {
		EXPECT_EQ(index, 12345u);
		EXPECT_FALSE(bitmap_allocate_range(&b.bm, c.count, &index));
		b.expect_matches();
		return;
	}
	EXPECT_EQ(index, c.index);

	size_t allocated = 0;
	ASSERT_TRUE(bitmap_allocate_range(&b.bm, c.count, &allocated));
	EXPECT_EQ(allocated, c.index);
	for (size_t i = allocated; i < allocated + c.count; i++)
		b.model[i] = true;
	b.expect_matches();
}

INSTANTIATE_TEST_SUITE_P(Cases, BitmapFind,
    testing::Values(find_case{"EmptyBitmap", 16, {}, 3, true, 0},
        find_case{"WholeBitmap", 16, {}, 16, true, 0},
        find_case{"MoreThanTheBitmap", 16, {}, 17, false, 0},
        find_case{"ZeroCount", 16, {}, 0, false, 0}, find_case{"Full", 16, {{0, 16}}, 1, false, 0},
        find_case{"LastBit", 16, {{0, 15}}, 1, true, 15},
        find_case{"SkipsTooSmallHole", 32, {{0, 3}, {5, 4}}, 3, true, 9},
        find_case{"HoleAcrossBytes", 32, {{0, 6}, {10, 22}}, 4, true, 6},
        find_case{"HoleAcrossWords", 136, {{0, 62}, {67, 69}}, 5, true, 62},
        find_case{"RunTooLongAtEnd", 20, {{0, 17}}, 4, false, 0},
        find_case{"PartialLastByte", 13, {{0, 8}}, 5, true, 8},
        find_case{"NoBitPastTheEnd", 13, {{0, 9}}, 5, false, 0}),
    [](const testing::TestParamInfo<find_case> &p) { return std::string(p.param.name); });

TEST(Bitmap, AllocateUntilFullThenFreeAndReuse)
{
	checked_bitmap b(50);
	std::vector<size_t> got;
	size_t index;
	while (bitmap_allocate_range(&b.bm, 7, &index))
		got.push_back(index);
	EXPECT_EQ(got, (std::vector<size_t>{0, 7, 14, 21, 28, 35, 42}));
	EXPECT_TRUE(bitmap_allocate_range(&b.bm, 1, &index));
	EXPECT_EQ(index, 49u);
	EXPECT_FALSE(bitmap_allocate_range(&b.bm, 1, &index));

	bitmap_clear_range(&b.bm, 14, 7);
	EXPECT_FALSE(bitmap_allocate_range(&b.bm, 8, &index));
	EXPECT_TRUE(bitmap_allocate_range(&b.bm, 7, &index));
	EXPECT_EQ(index, 14u);
}

} // namespace
