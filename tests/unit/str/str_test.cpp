// UTF-8 strings: decoding and encoding, the three measures, comparison, bounded copies, numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host_errno.h"
#include "kernel_names.h"
#include <lib/str.h>

#include "heap_stub.h"

namespace
{

constexpr size_t NL = STR_NO_LIMIT;

TEST(StrDecode, Cases)
{
	struct row_t {
		const char *bytes;
		size_t offset;
		size_t limit;
		wchar_t ch;
		size_t next;
	};
	const row_t rows[] = {
	    {"A", 0, 1, 'A', 1},
	    {"", 0, NL, 0, 1},
	    {"abc", 2, 2, 0, 2}, // at the limit: nothing consumed
	    {"abc", 3, 3, 0, 3},
	    {"\xC3\xA9", 0, NL, 0xE9, 2},
	    {"\xE2\x82\xAC", 0, NL, 0x20AC, 3},
	    {"\xF0\x9F\x98\x80", 0, NL, 0x1F600, 4},
	    {"\xF4\x8F\xBF\xBF", 0, NL, 0x10FFFF, 4},
	    {"\xF7\xBF\xBF\xBF", 0, NL, 0x1FFFFF, 4}, // accepted beyond the code-point range
	    {"\xC0\x81", 0, NL, 1, 2},                // overlong forms are not rejected
	    {"\xED\xA0\x80", 0, NL, 0xD800, 3},       // nor surrogates
	    {"\xC3", 0, 1, '?', 1},                   // cut by the limit: only the first byte
	    {"\xE2\x82\xAC", 0, 2, '?', 1},
	    {"\xE2\x82\xAC", 1, 3, '?', 2}, // stray continuation byte
	    {"\xC3\x28", 0, NL, '?', 2},    // bad continuation is consumed too
	    {"\xE2\x82\x28", 0, NL, '?', 3},
	    {"\x80", 0, 1, '?', 1},
	    {"\xBF", 0, NL, '?', 1},
	    {"\xF8\x88\x80\x80\x80", 0, NL, '?', 1}, // 11111xxx
	    {"\xFF", 0, NL, '?', 1},
	    {"\xC3", 0, NL, '?', 1}, // the terminator ends a sequence unread
	    {"\xF0\x9F\x98", 0, NL, '?', 3},
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(testing::PrintToString(std::string(r.bytes)) + " at " +
		             std::to_string(r.offset));
		size_t off = r.offset;
		EXPECT_EQ(str_decode(r.bytes, &off, r.limit), r.ch);
		EXPECT_EQ(off, r.next);
	}
}

// A malformed sequence at the end of a string never makes decoding read past the terminator.
TEST(StrDecode, StopsAtTerminatorInsideSequence)
{
	for (const char *s : {"\xC3", "\xE2\x82", "\xF0\x9F\x98", "a\xF0"}) {
		SCOPED_TRACE(testing::PrintToString(std::string(s)));
		std::vector<char> exact(s, s + std::char_traits<char>::length(s) + 1);
		size_t off = 0;
		size_t n = 0;
		while (str_decode(exact.data(), &off, NL) != 0)
			n++;
		EXPECT_EQ(off, exact.size());
		EXPECT_EQ(str_length(exact.data()), n);
		EXPECT_EQ(str_lsize(exact.data(), 100), exact.size() - 1);
	}
}

TEST(ChrEncode, Cases)
{
	struct row_t {
		wchar_t ch;
		size_t offset;
		size_t size;
		errno_t rc;
		const char *bytes; // written at the offset on success
	};
	const row_t rows[] = {
	    {'a', 0, 1, EOK, "a"}, {0, 0, 1, EOK, ""}, {'a', 1, 1, EOVERFLOW, nullptr},
	    {'a', 0, 0, EOVERFLOW, nullptr}, {0x7F, 0, 1, EOK, "\x7F"},
	    {0x80, 0, 2, EOK, "\xC2\x80"}, {0xE9, 0, 1, EOVERFLOW, nullptr},
	    {0x7FF, 1, 3, EOK, "\xDF\xBF"}, {0x800, 0, 3, EOK, "\xE0\xA0\x80"},
	    {0x20AC, 0, 2, EOVERFLOW, nullptr}, {0x20AC, 0, 3, EOK, "\xE2\x82\xAC"},
	    {0x20AC, 3, 3, EOVERFLOW, nullptr}, {0xFFFF, 0, 3, EOK, "\xEF\xBF\xBF"},
	    {0x10000, 0, 3, EOVERFLOW, nullptr}, {0x10000, 0, 4, EOK, "\xF0\x90\x80\x80"},
	    {0x10FFFF, 2, 6, EOK, "\xF4\x8F\xBF\xBF"}, {0x110000, 0, 8, EINVAL, nullptr},
	    {-1, 0, 8, EINVAL, nullptr},
	    {0x110000, 4, 4, EOVERFLOW, nullptr}, // no room is reported first
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(testing::Message() << std::hex << "U+" << static_cast<long>(r.ch)
		                                << " at " << r.offset << " size " << r.size);
		char buf[8];
		std::fill(std::begin(buf), std::end(buf), 'x');
		size_t off = r.offset;
		EXPECT_EQ(chr_encode(r.ch, buf, &off, r.size), r.rc);
		if (r.rc == EOK) {
			size_t n = r.ch == 0 ? 1 : std::char_traits<char>::length(r.bytes);
			EXPECT_EQ(off, r.offset + n);
			EXPECT_EQ(std::string(buf + r.offset, n), std::string(r.bytes, n));
			EXPECT_EQ(std::string(buf + off, 8 - off), std::string(8 - off, 'x'));
		} else {
			EXPECT_EQ(off, r.offset);
			EXPECT_EQ(std::string(buf, 8), std::string(8, 'x')); // nothing written
		}
	}
}

TEST(ChrEncode, EveryCodePointRoundTrips)
{
	for (wchar_t ch = 1; ch <= 0x10FFFF; ch++) {
		char buf[5] = {};
		size_t off = 0;
		ASSERT_EQ(chr_encode(ch, buf, &off, 4), EOK) << static_cast<long>(ch);
		size_t len = off;
		ASSERT_EQ(len, ch < 0x80      ? 1u
		               : ch < 0x800   ? 2u
		               : ch < 0x10000 ? 3u
		                              : 4u)
		    << static_cast<long>(ch);
		off = 0;
		ASSERT_EQ(str_decode(buf, &off, len), ch);
		ASSERT_EQ(off, len);
	}
}

TEST(StrMeasure, SizeLengthAndLimitedSize)
{
	struct row_t {
		const char *s;
		size_t size;
		size_t length;
	};
	const row_t rows[] = {
	    {"", 0, 0},
	    {"abc", 3, 3},
	    {"a\xC3\xA9", 3, 2},
	    {"\xE2\x82\xAC\xF0\x9F\x98\x80", 7, 2},
	    {"a\xC3(b", 4, 3},  // C3 28 is one U_SPECIAL
	    {"\x80\x80", 2, 2}, // each stray byte counts
	    {"a\xE2\x82", 3, 2},
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(testing::PrintToString(std::string(r.s)));
		EXPECT_EQ(str_size(r.s), r.size);
		EXPECT_EQ(str_length(r.s), r.length);
		EXPECT_EQ(str_nlength(r.s, NL), r.length);
		EXPECT_EQ(str_lsize(r.s, r.length), r.size);
		EXPECT_EQ(str_lsize(r.s, r.length + 5), r.size);
	}
}

TEST(StrMeasure, LimitedLengthAndSize)
{
	struct nlength_t {
		const char *s;
		size_t limit;
		size_t length;
	};
	const nlength_t nrows[] = {
	    {"abc", 0, 0},
	    {"abc", 2, 2},
	    {"abc", 10, 3},
	    {"a\xC3\xA9", 2, 2},     // the cut é is one U_SPECIAL
	    {"a\xE2\x82\xAC", 3, 3}, // cut: E2 is one, then the stray 82 another
	    {"a\xE2\x82\xAC", 4, 2},
	};
	for (const auto &r : nrows) {
		SCOPED_TRACE(
		    testing::PrintToString(std::string(r.s)) + " limit " + std::to_string(r.limit));
		EXPECT_EQ(str_nlength(r.s, r.limit), r.length);
	}

	struct lsize_t {
		const char *s;
		size_t max_len;
		size_t lsize;
	};
	const lsize_t lrows[] = {
	    {"abc", 10, 3},
	    {"abc", 0, 0},
	    {"a\xC3\xA9", 2, 3},
	    {"a\xC3\xA9", 1, 1},
	    {"a\xE2\x82\xAC"
	     "b",
	        2, 4},
	    {"\x80z", 1, 1},
	};
	for (const auto &r : lrows) {
		SCOPED_TRACE(
		    testing::PrintToString(std::string(r.s)) + " max " + std::to_string(r.max_len));
		EXPECT_EQ(str_lsize(r.s, r.max_len), r.lsize);
	}
}

TEST(WstrMeasure, Cases)
{
	const wchar_t abc[] = {'a', 0xE9, 0x20AC, 0};
	const wchar_t empty[] = {0};
	EXPECT_EQ(wstr_length(abc), 3u);
	EXPECT_EQ(wstr_size(abc), 12u);
	EXPECT_EQ(wstr_length(empty), 0u);
	EXPECT_EQ(wstr_size(empty), 0u);

	struct row_t {
		size_t size;
		size_t nlength;
	};
	for (auto r :
	    {row_t{0, 0}, row_t{3, 0}, row_t{8, 2}, row_t{11, 2}, row_t{12, 3}, row_t{100, 3}}) {
		SCOPED_TRACE(r.size);
		EXPECT_EQ(wstr_nlength(abc, r.size), r.nlength);
	}
	EXPECT_EQ(wstr_lsize(abc, 0), 0u);
	EXPECT_EQ(wstr_lsize(abc, 2), 8u);
	EXPECT_EQ(wstr_lsize(abc, 10), 12u);
}

TEST(StrCompare, Cases)
{
	struct row_t {
		const char *s1;
		const char *s2;
		size_t max_len;
		int result;
	};
	const row_t rows[] = {
	    {"", "", NL, 0},
	    {"abc", "abc", NL, 0},
	    {"ab", "abc", NL, -1},
	    {"abc", "ab", NL, 1},
	    {"a", "z", NL, -1}, // exactly -1, not a difference
	    {"z", "a", NL, 1},
	    {"", "a", NL, -1},
	    {"\xC3\xA9", "z", NL, 1}, // code-point order
	    {"\xE2\x82\xAC", "\xF0\x9F\x98\x80", NL, -1},
	    {"\x80", "@", NL, -1}, // malformed compares as '?'
	    {"\x80", "?", NL, 0},
	    {"abx", "aby", 2, 0},
	    {"abx", "aby", 3, -1},
	    {"ab", "abc", 2, 0},
	    {"ab", "abc", 3, -1},
	    {"x", "y", 0, 0},
	    {"abc", "abc", 10, 0},
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(testing::PrintToString(std::string(r.s1)) + " vs " +
		             testing::PrintToString(std::string(r.s2)));
		if (r.max_len == NL) {
			EXPECT_EQ(str_cmp(r.s1, r.s2), r.result);
			EXPECT_EQ(str_cmp(r.s2, r.s1), -r.result);
		}
		EXPECT_EQ(str_lcmp(r.s1, r.s2, r.max_len), r.result);
	}
}

TEST(StrChr, Cases)
{
	struct row_t {
		const char *s;
		wchar_t ch;
		long at; // -1 for null
	};
	const row_t rows[] = {
	    {"abc", 'b', 1},
	    {"abc", 'a', 0},
	    {"abc", 'z', -1},
	    {"abc", 0, -1},
	    {"", 'a', -1},
	    {"a\xC3\xA9"
	     "b",
	        'b', 3},
	    {"a\xC3\xA9"
	     "b",
	        0xE9, 1},
	    {"a\x80"
	     "b",
	        '?', 1},
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(testing::PrintToString(std::string(r.s)));
		const char *p = str_chr(r.s, r.ch);
		const char *want = r.at < 0 ? nullptr : r.s + r.at;
		EXPECT_EQ(p, want);
	}
	char buf[] = "xyz";
	char *p = str_chr(buf, 'y');
	ASSERT_EQ(p, buf + 1);
}

// Destinations are heap buffers of exactly the given size, so that a write past them is caught.
std::string copy_with(size_t size, const std::function<void(char *)> &copy)
{
	std::vector<char> dest(size, 'x');
	copy(dest.data());
	auto nul = std::find(dest.begin(), dest.end(), '\0');
	EXPECT_NE(nul, dest.end()) << "destination not terminated";
	return std::string(dest.begin(), nul);
}

TEST(StrCopy, StrCpyTruncatesAtCharacterBoundaries)
{
	struct row_t {
		const char *src;
		size_t size;
		const char *result;
	};
	const row_t rows[] = {
	    {"", 1, ""},
	    {"abc", 1, ""},
	    {"abc", 2, "a"},
	    {"abc", 4, "abc"},
	    {"abc", 10, "abc"},
	    {"a\xC3\xA9", 3, "a"}, // é does not fit before the NUL
	    {"a\xC3\xA9", 4, "a\xC3\xA9"},
	    {"\xE2\x82\xAC", 3, ""},
	    {"\xE2\x82\xAC"
	     "b",
	        4, "\xE2\x82\xAC"},
	    {"a\x80"
	     "b",
	        10, "a?b"}, // malformed copied as '?'
	    {"a\xC3(b", 10, "a?b"},
	    {"a\xF7\xBF\xBF\xBF"
	     "b",
	        10, "a"}, // stops above U+10FFFF
	    {"a\xF4\x8F\xBF\xBF"
	     "b",
	        10,
	        "a\xF4\x8F\xBF\xBF"
	        "b"},
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(
		    testing::PrintToString(std::string(r.src)) + " into " + std::to_string(r.size));
		EXPECT_EQ(copy_with(r.size, [&](char *d) { str_cpy(d, r.size, r.src); }), r.result);
	}
}

TEST(StrCopy, StrNcpyReadsAtMostNBytes)
{
	struct row_t {
		const char *src;
		size_t size;
		size_t n;
		const char *result;
	};
	const row_t rows[] = {
	    {"abc", 10, 0, ""},
	    {"abc", 10, 2, "ab"},
	    {"abc", 10, 10, "abc"},
	    {"abc", 2, 3, "a"},
	    {"a\xC3\xA9", 10, 2, "a?"}, // the cut sequence becomes '?'
	    {"a\xC3\xA9"
	     "b",
	        10, 3, "a\xC3\xA9"},
	    {"a\xE2\x82\xAC", 10, 3, "a??"},
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(
		    testing::PrintToString(std::string(r.src)) + " n " + std::to_string(r.n));
		EXPECT_EQ(
		    copy_with(r.size, [&](char *d) { str_ncpy(d, r.size, r.src, r.n); }), r.result);
	}
}

TEST(StrCopy, WstrToStr)
{
	const wchar_t mixed[] = {'a', 0xE9, 0x20AC, 0x1F600, 0};
	const wchar_t invalid[] = {'a', 0x110000, 'b', 0};
	const wchar_t negative[] = {'a', -5, 'b', 0};
	struct row_t {
		const wchar_t *src;
		size_t size;
		const char *result;
	};
	const row_t rows[] = {
	    {mixed, 1, ""},
	    {mixed, 2, "a"},
	    {mixed, 4, "a\xC3\xA9"},
	    {mixed, 6, "a\xC3\xA9"},
	    {mixed, 7, "a\xC3\xA9\xE2\x82\xAC"},
	    {mixed, 10, "a\xC3\xA9\xE2\x82\xAC"},
	    {mixed, 11, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
	    {invalid, 10, "a"},
	    {negative, 10, "a"},
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.size);
		EXPECT_EQ(
		    copy_with(r.size, [&](char *d) { wstr_to_str(d, r.size, r.src); }), r.result);
	}
}

TEST(StrCopy, DupAllocatesWhatItNeeds)
{
	struct row_t {
		const char *src;
		size_t n; // NL: str_dup
		size_t alloc;
		const char *result;
	};
	const row_t rows[] = {
	    {"", NL, 1, ""},
	    {"a\xC3\xA9", NL, 4, "a\xC3\xA9"},
	    {"abcdef", 3, 4, "abc"},
	    {"ab", 10, 3, "ab"},
	    {"a\xC3\xA9", 2, 3, "a?"},
	    {"abc", 0, 1, ""},
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(
		    testing::PrintToString(std::string(r.src)) + " n " + std::to_string(r.n));
		heap_stub::reset();
		char *d = r.n == NL ? str_dup(r.src) : str_ndup(r.src, r.n);
		ASSERT_NE(d, nullptr);
		EXPECT_EQ(std::string(d), r.result);
		EXPECT_EQ(heap_stub::record.alloc_sizes, std::vector<size_t>{r.alloc});
		kernel_free(d);
		EXPECT_EQ(heap_stub::record.live, 0u);
	}
}

TEST(StrCopyDeathTest, ZeroSizeAsserts)
{
	char buf[4];
	const wchar_t w[] = {'a', 0};
	EXPECT_DEATH(
	    str_cpy(buf, 0, "a"), "str_cpy\\(\\) at .*generic/src/lib/str\\.cpp:[0-9]+:\nsize > 0");
	EXPECT_DEATH(str_ncpy(buf, 0, "a", 1), "str_ncpy\\(\\) at .*str\\.cpp:[0-9]+:\nsize > 0");
	EXPECT_DEATH(wstr_to_str(buf, 0, w), "wstr_to_str\\(\\) at .*str\\.cpp:[0-9]+:\nsize > 0");
}

// A blocking allocation never fails; if the heap ever answered null, that is an invariant broken.
TEST(StrCopyDeathTest, DupAssertsItsAllocation)
{
	heap_stub::reset();
	heap_stub::record.fail_at = 0;
	EXPECT_DEATH(str_dup("a"), "str_dup\\(\\) at .*str\\.cpp:[0-9]+:\ndest");
	EXPECT_DEATH(str_ndup("a", 1), "str_ndup\\(\\) at .*str\\.cpp:[0-9]+:\ndest");
	heap_stub::reset();
}

TEST(WstrEdit, InsertAndRemove)
{
	struct row_t {
		const char *before; // ASCII, widened
		bool insert;
		size_t pos;
		size_t max_pos;
		bool ok;
		const char *after;
	};
	const row_t rows[] = {
	    {"abc", true, 3, 10, true, "abcx"}, // at the length: appends
	    {"abc", true, 4, 10, false, "abc"}, // beyond it: refused
	    {"abc", true, 0, 10, true, "xabc"},
	    {"abc", true, 1, 10, true, "axbc"},
	    {"", true, 0, 1, true, "x"},
	    {"a", true, 1, 1, false, "a"}, // pos + 1 > max_pos
	    {"abc", false, 1, 0, true, "ac"},
	    {"abc", false, 2, 0, true, "ab"},
	    {"abc", false, 0, 0, true, "bc"},
	    {"abc", false, 3, 0, false, "abc"},
	    {"", false, 0, 0, false, ""},
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(std::string(r.before) + (r.insert ? " insert at " : " remove at ") +
		             std::to_string(r.pos));
		// Room for one more element after the terminator, and a guard after that.
		std::vector<wchar_t> buf(std::char_traits<char>::length(r.before) + 3, L'#');
		size_t k = 0;
		for (; r.before[k] != 0; k++)
			buf[k] = r.before[k];
		buf[k] = 0;
		bool ok = r.insert ? wstr_linsert(buf.data(), 'x', r.pos, r.max_pos)
		                   : wstr_remove(buf.data(), r.pos);
		EXPECT_EQ(ok, r.ok);
		std::string after;
		for (size_t i = 0; buf[i] != 0; i++)
			after += static_cast<char>(buf[i]);
		EXPECT_EQ(after, r.after);
		EXPECT_EQ(buf.back(), L'#');
	}
}

TEST(StrUint64, Cases)
{
	struct row_t {
		const char *s;
		unsigned base;
		bool strict;
		errno_t rc;
		uint64_t value; // *result afterwards (not checked on overflow); 12345 is untouched
		size_t end;     // offset of *endptr
	};
	const row_t rows[] = {
	    {"  +0x1F", 0, false, EOK, 31, 7},
	    {" \t\n\r7", 0, true, EOK, 7, 5},
	    {"-5", 0, false, EINVAL, 5, 2}, // negative refused, magnitude kept
	    {"12a", 0, true, EINVAL, 12, 2},
	    {"12a", 0, false, EOK, 12, 2},
	    {"12 ", 0, true, EINVAL, 12, 2},
	    {"", 0, false, EINVAL, 0, 0},
	    {"xyz", 0, false, EINVAL, 0, 0},
	    {"  -", 0, false, EINVAL, 0, 0}, // no digit: *endptr at the very start
	    {"+-1", 0, false, EINVAL, 0, 0},
	    {"--1", 0, false, EINVAL, 0, 0},
	    {"018", 0, false, EOK, 1, 2}, // octal, the zero is a digit
	    {"018", 0, true, EINVAL, 1, 2},
	    {"017", 0, true, EOK, 15, 3},
	    {"0", 0, true, EOK, 0, 1},
	    {"0b101", 0, true, EOK, 5, 5},
	    {"0B11", 0, true, EOK, 3, 4},
	    {"0b102", 0, false, EOK, 2, 4},
	    {"0o17", 0, true, EOK, 15, 4},
	    {"0O17", 0, true, EOK, 15, 4},
	    {"0d19", 0, true, EOK, 19, 4},
	    {"0D19", 0, true, EOK, 19, 4},
	    {"0t19", 0, true, EOK, 19, 4},
	    {"0T19", 0, true, EOK, 19, 4},
	    {"0x1f", 0, true, EOK, 31, 4},
	    {"0X1F", 0, true, EOK, 31, 4},
	    {"0xg", 0, false, EINVAL, 0, 0}, // prefix without digits
	    {"0x1F", 16, false, EOK, 0, 1},  // an explicit base skips no prefix
	    {"0b1", 2, false, EOK, 0, 1},
	    {"0b1", 16, true, EOK, 0xB1, 3},
	    {"z", 36, true, EOK, 35, 1},
	    {"Zz", 36, true, EOK, 35 * 36 + 35, 2},
	    {"10", 2, true, EOK, 2, 2},
	    {"2", 2, false, EINVAL, 0, 0},
	    {"10", 37, false, EINVAL, 12345, 0},
	    {" +10", 1, false, EINVAL, 12345, 2}, // at the position reached
	    {"18446744073709551615", 0, true, EOK, UINT64_MAX, 20},
	    {"18446744073709551616", 0, true, EOVERFLOW, 0, 19}, // at the digit that overflowed
	    {"99999999999999999999", 10, true, EOVERFLOW, 0, 19},
	    {"0xFFFFFFFFFFFFFFFF", 0, true, EOK, UINT64_MAX, 18},
	    {"0x10000000000000000", 0, true, EOVERFLOW, 0, 18},
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(std::string("\"") + r.s + "\" base " + std::to_string(r.base) +
		             (r.strict ? " strict" : ""));
		uint64_t value = 12345;
		char *end = nullptr;
		EXPECT_EQ(str_uint64(r.s, &end, r.base, r.strict, &value), r.rc);
		EXPECT_EQ(end - r.s, static_cast<ptrdiff_t>(r.end));
		if (r.rc != EOVERFLOW) {
			EXPECT_EQ(value, r.value);
		}
		uint64_t again = 0;
		EXPECT_EQ(str_uint64(r.s, nullptr, r.base, r.strict, &again), r.rc);
	}
}

TEST(StrUint64DeathTest, NullResultAsserts)
{
	EXPECT_DEATH((void)str_uint64("1", nullptr, 10, false, nullptr),
	    "str_uint64\\(\\) at .*str\\.cpp:[0-9]+:\nresult != NULL");
}

TEST(OrderSuffix, Cases)
{
	constexpr uint64_t E3 = 1000, E6 = E3 * E3, E9 = E6 * E3, E12 = E9 * E3, E15 = E12 * E3,
	                   E18 = E15 * E3;
	struct row_t {
		uint64_t val;
		uint64_t rv;
		char suffix;
	};
	const row_t rows[] = {
	    {0, 0, ' '},
	    {E6, E6, ' '},
	    {E6 + 1, 1000, 'k'},
	    {E9, E6, 'k'},
	    {E9 + 1, 1000, 'M'},
	    {E12 + 1, 1000, 'G'},
	    {E15 + 1, 1000, 'T'},
	    {E18, E6, 'T'},
	    {2 * E18, 2000, 'P'},
	    {10 * E18, 10000, 'P'},
	    {10 * E18 + 1, 10, 'E'},
	    {UINT64_MAX, 18, 'E'},
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.val);
		uint64_t rv = 0;
		char suffix = 0;
		order_suffix(r.val, &rv, &suffix);
		EXPECT_EQ(rv, r.rv);
		EXPECT_EQ(suffix, r.suffix);
	}
}

} // namespace
