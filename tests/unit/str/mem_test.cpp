// Memory routines: copies at every alignment, overlapping moves in both directions, fills.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "kernel_names.h"
#include <lib/memfnc.h>

namespace
{

std::vector<uint8_t> pattern(size_t n)
{
	std::vector<uint8_t> v(n);
	for (size_t i = 0; i < n; i++)
		v[i] = static_cast<uint8_t>(i * 7 + 1);
	return v;
}

// Word copies for 8-aligned pairs and byte copies otherwise must give the same bytes, and
// nothing outside the destination may change.
TEST(Memcpy, EveryAlignmentAndLength)
{
	alignas(8) uint8_t src[96];
	alignas(8) uint8_t dst[96];
	for (size_t i = 0; i < sizeof(src); i++)
		src[i] = static_cast<uint8_t>(0x80 + i);

	for (size_t so = 0; so < 9; so++) {
		for (size_t dof = 0; dof < 9; dof++) {
			for (size_t n = 0; n <= 70; n++) {
				SCOPED_TRACE(testing::Message()
				             << "src+" << so << " dst+" << dof << " n=" << n);
				std::fill(std::begin(dst), std::end(dst), 0x11);
				ASSERT_EQ(memcpy(dst + dof, src + so, n), dst + dof);
				for (size_t i = 0; i < sizeof(dst); i++) {
					uint8_t want =
					    (i >= dof && i < dof + n) ? src[so + i - dof] : 0x11;
					ASSERT_EQ(dst[i], want) << "at " << i;
				}
			}
		}
	}
	uint8_t one = 5;
	EXPECT_EQ(_memcpy(&one, src, 0), &one);
	EXPECT_EQ(one, 5);
}

TEST(Memmove, OverlapBothWaysAndNone)
{
	struct row_t {
		size_t dst;
		size_t src;
		size_t n;
	};
	const row_t rows[] = {
	    {0, 0, 10}, // same address
	    {0, 1, 10}, // source above destination
	    {1, 0, 10}, // source below destination
	    {0, 8, 24}, // aligned, overlapping forwards
	    {8, 0, 24}, // aligned, overlapping backwards
	    {3, 17, 30},
	    {17, 3, 30},
	    {0, 20, 20}, // adjacent: no overlap
	    {20, 0, 20},
	    {0, 40, 10},
	    {5, 6, 0},
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(
		    testing::Message() << "dst " << r.dst << " src " << r.src << " n " << r.n);
		std::vector<uint8_t> buf = pattern(64);
		std::vector<uint8_t> want = buf;
		std::vector<uint8_t> piece(buf.begin() + r.src, buf.begin() + r.src + r.n);
		std::copy(piece.begin(), piece.end(), want.begin() + r.dst);
		EXPECT_EQ(memmove(buf.data() + r.dst, buf.data() + r.src, r.n), buf.data() + r.dst);
		EXPECT_EQ(buf, want);
	}
}

// Fills go word-wise past the first word boundary: every start offset and length must give the
// same bytes as a byte loop, with nothing outside the range touched.
TEST(Memset, EveryAlignmentAndLength)
{
	alignas(8) uint8_t buf[200];
	for (size_t off = 0; off < 9; off++) {
		for (size_t n = 0; n <= 150; n++) {
			SCOPED_TRACE(testing::Message() << "dst+" << off << " n=" << n);
			std::fill(std::begin(buf), std::end(buf), 0x11);
			memsetb(buf + off, n, 0xC3);
			for (size_t i = 0; i < sizeof(buf); i++) {
				uint8_t want = (i >= off && i < off + n) ? 0xC3 : 0x11;
				ASSERT_EQ(buf[i], want) << "at " << i;
			}
		}
	}
}

TEST(Memset, CountBeforeValue)
{
	std::vector<uint8_t> b(16, 0);
	memsetb(b.data() + 1, 5, 0xAB);
	std::vector<uint8_t> want(16, 0);
	std::fill(want.begin() + 1, want.begin() + 6, 0xAB);
	EXPECT_EQ(b, want);

	_memsetb(b.data(), 0, 0xFF);
	EXPECT_EQ(b, want);

	alignas(2) uint16_t w[8] = {};
	memsetw(w + 1, 3, 0xBEEF);
	const uint16_t wwant[8] = {0, 0xBEEF, 0xBEEF, 0xBEEF, 0, 0, 0, 0};
	EXPECT_TRUE(std::equal(std::begin(w), std::end(w), std::begin(wwant)));
	_memsetw(w, 1, 0x1234);
	EXPECT_EQ(w[0], 0x1234);
	EXPECT_EQ(w[4], 0);

	// The C entry point takes the value first and returns the destination.
	EXPECT_EQ(memset(b.data(), 0x1FF, 4), b.data());
	EXPECT_EQ(b[0], 0xFF);
	EXPECT_EQ(b[3], 0xFF);
	EXPECT_EQ(b[4], 0xAB);
}

TEST(Memcmp, Cases)
{
	struct row_t {
		const char *a;
		const char *b;
		size_t n;
		int sign;
	};
	const row_t rows[] = {
	    {"abc", "abc", 3, 0}, {"abc", "abd", 3, -1}, {"abd", "abc", 3, 1}, {"abc", "abd", 2, 0},
	    {"x", "y", 0, 0}, {"\x80", "\x7f", 1, 1}, // bytes compare unsigned
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(testing::Message() << r.a << " vs " << r.b << " n " << r.n);
		int rc = memcmp(r.a, r.b, r.n);
		EXPECT_EQ((rc > 0) - (rc < 0), r.sign);
	}
}

} // namespace
