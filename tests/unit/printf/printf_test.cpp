// Formatted output: every conversion, flag, width, precision and length modifier through both
// front ends, snprintf truncation at every size, the engine's write calls and the console lock.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console_stub.h"
#include "kernel_names.h"
#include <print.h>
#include <printf/printf_core.h>

// The kernel's own conversions (%b, %P, o-prefixed octal) and deliberately broken formats.
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
#pragma GCC diagnostic ignored "-Wformat-zero-length"
#pragma GCC diagnostic ignored "-Wformat-overflow"

namespace
{

struct case_t {
	std::string fmt;
	std::string want; // UTF-8
	std::function<int(char *, size_t)> to_buffer;
	std::function<int()> to_console;
};

#define CASE(want, fmt, ...)                                                                       \
	case_t                                                                                     \
	{                                                                                          \
		fmt, want,                                                                         \
		    [](char *b, size_t n) {                                                        \
			    return snprintf(b, n, fmt __VA_OPT__(, ) __VA_ARGS__);                 \
		    },                                                                             \
		    [] { return printf(fmt __VA_OPT__(, ) __VA_ARGS__); }                          \
	}

size_t utf8_chars(const std::string &s)
{
	size_t n = 0;
	for (unsigned char c : s)
		n += (c & 0xC0) != 0x80;
	return n;
}

// The longest prefix of valid UTF-8 s that ends at a character boundary and has at most max bytes.
std::string boundary_prefix(const std::string &s, size_t max)
{
	size_t cut = std::min(max, s.size());
	while (cut > 0 && cut < s.size() && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
		cut--;
	return s.substr(0, cut);
}

// snprintf into a heap buffer of exactly size bytes (overruns are caught); "#" fill shows bytes
// that were not written.
std::pair<std::string, int> into(size_t size, const std::function<int(char *, size_t)> &f)
{
	std::vector<char> buf(size, '#');
	int ret = f(size ? buf.data() : nullptr, size);
	if (size == 0)
		return {"", ret};
	auto nul = std::find(buf.begin(), buf.end(), '\0');
	EXPECT_NE(nul, buf.end()) << "not terminated";
	return {std::string(buf.begin(), nul), ret};
}

void check(const std::vector<case_t> &cases)
{
	for (const auto &c : cases) {
		SCOPED_TRACE("format \"" + c.fmt + "\", expecting \"" + c.want + "\"");

		auto [text, ret] = into(256, c.to_buffer);
		EXPECT_EQ(text, c.want);
		EXPECT_EQ(ret, static_cast<int>(c.want.size())) << "snprintf counts bytes";

		for (size_t size = 0; size <= c.want.size() + 1; size++) {
			SCOPED_TRACE("buffer of " + std::to_string(size));
			auto [cut, cret] = into(size, c.to_buffer);
			EXPECT_EQ(cut, size ? boundary_prefix(c.want, size - 1) : "");
			EXPECT_EQ(cret, static_cast<int>(c.want.size()));
		}

		console_stub::reset();
		int cons = c.to_console();
		EXPECT_EQ(console_stub::text(), c.want);
		EXPECT_EQ(cons, static_cast<int>(utf8_chars(c.want))) << "printf counts characters";
	}
}

TEST(Printf, Strings)
{
	static const wchar_t wide[] = L"wide \u00e9\u20ac";
	check({
	    CASE("  tex", "%*.*s", 5, 3, "text"),
	    CASE("  very lon", "%10.8s", "very long text"),
	    CASE("text", "%8.10s", "text"), // padding from the precision
	    CASE("very long ", "%8.10s", "very long text"),
	    CASE("ab  |", "%-*s|", 4, "ab"),
	    CASE("   ab", "%5s", "ab"),
	    CASE("ab   |", "%-5s|", "ab"),
	    CASE("     ", "%5s", ""),
	    CASE("", "%s", ""),
	    CASE("a\u00e9\u20ac\U0001F600", "%s", "a\u00e9\u20ac\U0001F600"),
	    CASE("   \u00e9", "%4s", "\u00e9"), // width in characters
	    CASE("\u00e9", "%.1s", "\u00e9a"),  // precision in characters
	    CASE("(NULL)", "%s", (const char *)nullptr),
	    CASE("(NULL)", "%10s", (const char *)nullptr),
	    CASE("(NULL)|", "%-10.2s|", (const char *)nullptr),
	    CASE("(NULL)", "%ls", (const wchar_t *)nullptr),
	    CASE("wide \u00e9\u20ac", "%ls", wide),
	    CASE("   wide \u00e9\u20ac", "%10ls", wide),
	    CASE("wide \u00e9\u20ac   |", "%-10ls|", wide),
	    CASE("  wi", "%4.2ls", wide),
	    CASE("a", "%.1ls", L"ab"),
	    CASE("x  y", "x%*sy", 2, ""),
	});
}

TEST(Printf, Characters)
{
	check({
	    CASE("[a] [  b] [c  ] [ d] [e ]", "[%c] [%3.2c] [%-3.2c] [%2.3c] [%-2.3c]", 'a', 'b',
	        'c', 'd', 'e'),
	    CASE("?", "%c", 0xE9),                           // not ASCII
	    CASE("?", "%c", -1), CASE("a", "%c", 'a' + 256), // taken as a byte
	    CASE("  ?|", "%3c|", 200), CASE("\u00e9", "%lc", (wchar_t)0xE9),
	    CASE("\u20ac", "%lc", (wchar_t)0x20AC), CASE("\U0010FFFF", "%lc", (wchar_t)0x10FFFF),
	    CASE("?", "%lc", (wchar_t)0x110000), // not a character
	    CASE("?", "%lc", (wchar_t)-5), CASE("  \u20ac", "%3lc", (wchar_t)0x20AC),
	    CASE("\u20ac  |", "%-3lc|", (wchar_t)0x20AC),
	    CASE("x", "%hc", 'x'), // only l selects the wide form
	});
}

TEST(Printf, SignedDecimal)
{
	check({
	    CASE("[1] [ 02] [03 ] [004] [005]", "[%d] [%3.2d] [%-3.2d] [%2.3d] [%-2.3d]", 1, 2, 3,
	        4, 5),
	    CASE("[-1] [-02] [-03] [-004] [-005]", "[%d] [%3.2d] [%-3.2d] [%2.3d] [%-2.3d]", -1, -2,
	        -3, -4, -5),
	    CASE("0", "%d", 0),
	    CASE("-7", "%i", -7),
	    CASE("-2147483648", "%d", INT_MIN),
	    CASE("2147483647", "%d", INT_MAX),
	    CASE("3000000000", "%ld", 3000000000L),
	    CASE("-9223372036854775808", "%ld", LONG_MIN),
	    CASE("-1", "%lld", -1LL),
	    CASE("-5", "%zd", (size_t)-5),
	    CASE("-56", "%hhd", 200), // the sign is bit 7
	    CASE("256", "%hhd", 256), // not cut to a byte
	    CASE("-1", "%hhd", -1),
	    CASE("-25536", "%hd", 40000),
	    CASE("70000", "%hd", 70000),
	    CASE("+5", "%+d", 5),
	    CASE("-5", "%+d", -5),
	    CASE(" 5", "% d", 5),
	    CASE("+5", "%+ d", 5),
	    CASE("+5", "% +d", 5),
	    CASE("+0", "%+d", 0),
	    CASE("   +3", "%+5d", 3),
	    CASE("+0003", "%+05d", 3),
	    CASE(" 0003", "% 05d", 3),
	    CASE("00042", "%05d", 42),
	    CASE("-0042", "%05d", -42),
	    CASE("00042", "%00005d", 42), // flags repeat
	    CASE("42   |", "%-05d|", 42), // left alignment cancels zero padding
	    CASE("42   |", "%0-5d|", 42),
	    CASE("  042", "%05.3d", 42), // a precision cancels zero padding
	    CASE("   42", "%5d", 42),
	    CASE("42   |", "%*d|", -5, 42), // negative width: left-aligned
	    CASE("7", "%.*d", -3, 7),       // negative precision: none
	    CASE("7", "%.d", 7),
	    CASE("0", "%.0d", 0), // precision 0 is no precision
	    CASE("123456", "%3d", 123456),
	});
}

TEST(Printf, UnsignedAndOtherBases)
{
	check({
	    CASE("[0x11] [0x012] [0x013] [0x00014] [0x00015]",
	        "[%#x] [%#5.3x] [%#-5.3x] [%#3.5x] [%#-3.5x]", 17, 18, 19, 20, 21),
	    CASE("0x123456789abcdef0", "%#lx", 0x123456789abcdef0UL),
	    CASE("0x89abcdef", "%#x", 0x89abcdefU), CASE("0xabcd", "%#hx", 0xabcd),
	    CASE("0xab", "%#hhx", 0xab), CASE("1ff", "%hhx", 0x1ff), // not cut to a byte
	    CASE("4294967295", "%u", -1), CASE("18446744073709551615", "%lu", ULONG_MAX),
	    CASE("18446744073709551615", "%llu", ULLONG_MAX), CASE("12345", "%zu", (size_t)12345),
	    CASE("70000", "%hu", 70000), CASE("300", "%hhu", 300),
	    CASE("5", "%+u", 5), // no sign for unsigned conversions
	    CASE("5", "% u", 5), CASE("ff", "%x", 255), CASE("FF", "%X", 255),
	    CASE("0XFF", "%#X", 255), CASE("0x0000ff", "%#08x", 255), CASE("0", "%x", 0),
	    CASE("0x0", "%#x", 0), CASE("ffffffffffffffff", "%lx", -1L), CASE("10", "%o", 8),
	    CASE("o10", "%#o", 8), // the letter alone
	    CASE("  o10", "%#5o", 8), CASE("o0010", "%#05o", 8), CASE("101", "%b", 5),
	    CASE("0b101", "%#b", 5), CASE("0b00000101", "%#.8b", 5),
	    CASE("1111111111111111111111111111111111111111111111111111111111111111", "%lb", ~0UL),
	    CASE(
	        "0b1111111111111111111111111111111111111111111111111111111111111111", "%#lb", ~0UL),
	    CASE("0x0000000000001234", "%p", (void *)0x1234),
	    CASE("0xffffffffffffffff", "%p", (void *)~0UL),
	    CASE("0X00000000DEADBEEF", "%P", (void *)0xdeadbeefUL),
	    CASE("  0x0000000000000001", "%20p", (void *)1),
	    CASE("0x0000000000000001  |", "%-20p|", (void *)1),
	    CASE("0x0000000000000001", "%.3p", (void *)1), // precision is always 16
	});
}

TEST(Printf, LiteralTextAndOddFormats)
{
	check({
	    CASE("", ""),
	    CASE("plain text", "plain text"),
	    CASE("\u00e9t\u00e9 \u20ac", "\u00e9t\u00e9 \u20ac"),
	    CASE("100%", "100%%"),
	    CASE("%3", "%%%d", 3),
	    CASE("%%", "%%%%"),
	    CASE("%q", "%q"), // unknown conversions are printed verbatim
	    CASE("a%qb5", "a%qb%d", 5),
	    CASE("%-5k|7", "%-5k|%d", 7),
	    CASE("%lq", "%lq"),
	    CASE("%hhv", "%hhv"),
	    CASE("\u00e95\u00e9", "\u00e9%d\u00e9", 5),
	    CASE("abc%", "abc%"), // a format that ends inside a conversion
	    CASE("x%5", "x%5"),
	    CASE("x%-0#", "x%-0#"),
	    CASE("x%l", "x%l"),
	    CASE("x%.", "x%."),
	    CASE("1 2 3", "%d %s %c", 1, "2", '3'),
	    CASE("[ab] [  1] [c]", "[%s] [%3d] [%c]", "ab", 1, 'c'),
	});
}

// Invalid UTF-8: the console shows '?' for every malformed sequence; a buffer keeps the bytes of
// pieces that fit whole and replaces them where a piece is cut.
TEST(Printf, InvalidUtf8)
{
	struct row_t {
		std::function<int(char *, size_t)> to_buffer;
		std::function<int()> to_console;
		size_t size;
		std::string buffer;
		int buffer_ret;
		std::string console;
		int console_ret;
	};
	const row_t rows[] = {
	    {[](char *b, size_t n) {
		     return snprintf(b, n,
		         "a\x80"
		         "b");
	     },
	        [] {
		        return printf("a\x80"
		                      "b");
	        },
	        16,
	        "a\x80"
	        "b",
	        3, "a?b", 3},
	    {[](char *b, size_t n) { return snprintf(b, n, "%s", "a\xC3(b"); },
	        [] { return printf("%s", "a\xC3(b"); }, 16, "a\xC3(b", 4, "a?b", 3},
	    {[](char *b, size_t n) { return snprintf(b, n, "%s|", "\xE2\x82"); },
	        [] { return printf("%s|", "\xE2\x82"); }, 16, "\xE2\x82|", 3, "??|",
	        3}, // a cut sequence, then a stray byte
	    {[](char *b, size_t n) { return snprintf(b, n, "%s", "\x80\x80\x80"); },
	        [] { return printf("%s", "\x80\x80\x80"); }, 3, "??", 3, "???", 3},
	    {[](char *b, size_t n) { return snprintf(b, n, "%3s|", "\xFF"); },
	        [] { return printf("%3s|", "\xFF"); }, 16, "  \xFF|", 4, "  ?|", 4},
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(testing::PrintToString(r.console));
		auto [text, ret] = into(r.size, r.to_buffer);
		EXPECT_EQ(text, r.buffer);
		EXPECT_EQ(ret, r.buffer_ret);
		console_stub::reset();
		EXPECT_EQ(r.to_console(), r.console_ret);
		EXPECT_EQ(console_stub::text(), r.console);
	}
}

TEST(Snprintf, TruncationAndReturnValues)
{
	struct row_t {
		std::function<int(char *, size_t)> f;
		size_t size;
		std::string stored; // "#" marks a byte never written
		int ret;
	};
	const row_t rows[] = {
	    {[](char *b, size_t n) { return snprintf(b, n, "%s", "a\u00e9bcd"); }, 4, "a\u00e9", 6},
	    {[](char *b, size_t n) { return snprintf(b, n, "a\u00e9bcd"); }, 4, "a\u00e9", 6},
	    {[](char *b, size_t n) { return snprintf(b, n, "a\u00e9bcd"); }, 3, "a", 6},
	    {[](char *b, size_t n) { return snprintf(b, n, "%s", "a\u00e9bcd"); }, 1, "", 6},
	    {[](char *b, size_t n) { return snprintf(b, n, "%c", 'x'); }, 10, "x", 1},
	    {[](char *b, size_t n) { return snprintf(b, n, "%c", 0xE9); }, 10, "?", 1},
	    {[](char *b, size_t n) { return snprintf(b, n, "%s%s", "ab", "cdef"); }, 5, "abcd", 6},
	    {[](char *b, size_t n) { return snprintf(b, n, "%6d", 1); }, 4, "   ", 6},
	    {[](char *b, size_t n) { return snprintf(b, n, "abc"); }, 3, "ab", 3},
	    {[](char *b, size_t n) { return snprintf(b, n, "abc"); }, 4, "abc", 3},
	    // Once a piece is cut, later pieces that would fit must not land behind the gap.
	    {[](char *b, size_t n) { return snprintf(b, n, "a%sc", "b\u20ac"); }, 5, "ab", 6},
	    {[](char *b, size_t n) { return snprintf(b, n, "%ls%s", L"a\u20ac", "b"); }, 4, "a", 5},
	    // Wide text counts the bytes it takes in UTF-8.
	    {[](char *b, size_t n) { return snprintf(b, n, "%ls", L"a\u00e9\u20ac"); }, 4,
	        "a\u00e9", 6},
	    {[](char *b, size_t n) { return snprintf(b, n, "%lc", (wchar_t)0x20AC); }, 2, "", 3},
	    {[](char *b, size_t n) { return snprintf(b, n, "%lc", (wchar_t)0x1F600); }, 10,
	        "\U0001F600", 4},
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(testing::PrintToString(r.stored) + " in " + std::to_string(r.size));
		auto [text, ret] = into(r.size, r.f);
		EXPECT_EQ(text, r.stored);
		EXPECT_EQ(ret, r.ret);
	}
}

TEST(Snprintf, ZeroSizeStoresNothing)
{
	char guard[4] = {'#', '#', '#', '#'};
	EXPECT_EQ(snprintf(guard, 0, "a\u00e9bcd"), 6);
	EXPECT_EQ(std::string(guard, 4), "####");
	EXPECT_EQ(snprintf(nullptr, 0, "%d-%s", 123, "xy"), 6); // measuring only
}

// Invalid wide characters in a %ls are stored as '?' and the rest of the text is kept.
TEST(Snprintf, InvalidWideCharacters)
{
	const wchar_t w[] = {'a', 0x110000, 'b', -1, 'c', 0};
	char buf[16];
	EXPECT_EQ(snprintf(buf, sizeof(buf), "%ls", w), 5);
	EXPECT_EQ(std::string(buf), "a?b?c");
}

// The engine against a recording target: literal runs in one call each, wide text through the
// wide operation with sizes in bytes, and a failing write ending the formatting.
struct recorder_t {
	std::vector<std::string> calls;
	int fail_at = -1; // index of the call that returns -1
};

int rec_str(const char *s, size_t size, void *data)
{
	auto *r = static_cast<recorder_t *>(data);
	r->calls.push_back(std::string(s, size));
	return static_cast<int>(r->calls.size()) - 1 == r->fail_at ? -1 : static_cast<int>(size);
}

int rec_wstr(const wchar_t *s, size_t size, void *data)
{
	auto *r = static_cast<recorder_t *>(data);
	std::string text = "W" + std::to_string(size) + ":";
	for (size_t i = 0; i < size / sizeof(wchar_t); i++)
		text += static_cast<char>(s[i]);
	r->calls.push_back(text);
	return static_cast<int>(r->calls.size()) - 1 == r->fail_at
	           ? -1
	           : static_cast<int>(size / sizeof(wchar_t));
}

int run_core(recorder_t *r, const char *fmt, ...)
{
	printf_spec_t ps = {rec_str, rec_wstr, r};
	va_list ap;
	va_start(ap, fmt);
	int ret = printf_core(fmt, &ps, ap);
	va_end(ap);
	return ret;
}

TEST(PrintfCore, WriteCalls)
{
	struct row_t {
		std::function<int(recorder_t *)> run;
		int fail_at;
		std::vector<std::string> calls;
		int ret;
	};
	const row_t rows[] = {
	    {[](recorder_t *r) { return run_core(r, "ab%dcd%%ef", 5); }, -1,
	        {"ab", "5", "cd", "%ef"}, 8},
	    {[](recorder_t *r) { return run_core(r, "x%qy"); }, -1, {"x", "%qy"}, 4},
	    {[](recorder_t *r) { return run_core(r, "%ls", L"ab"); }, -1, {"W8:ab"}, 2},
	    {[](recorder_t *r) { return run_core(r, "%lc|", (wchar_t)'z'); }, -1, {"W4:z", "|"}, 2},
	    {[](recorder_t *r) { return run_core(r, "%lc", (wchar_t)0x110000); }, -1, {"?"}, 1},
	    {[](recorder_t *r) { return run_core(r, "%-4ls|", L"ab"); }, -1, {"W8:ab", "  ", "|"},
	        5},
	    {[](recorder_t *r) { return run_core(r, "%+#07x", 0x1f); }, -1, {"0x", "000", "1f"}, 7},
	    {[](recorder_t *r) { return run_core(r, "%+4d", -3); }, -1, {"  ", "-", "3"}, 4},
	    // A failed write stops everything; the result is the negated count before it.
	    {[](recorder_t *r) { return run_core(r, "abc%sdef", "xyz"); }, 1, {"abc", "xyz"}, -3},
	    {[](recorder_t *r) { return run_core(r, "abc%5sdef", "xyz"); }, 1, {"abc", "  "}, -3},
	    {[](recorder_t *r) { return run_core(r, "abc%d%d", 1, 2); }, 2, {"abc", "1", "2"}, -4},
	    {[](recorder_t *r) { return run_core(r, "abc%ls", L"w"); }, 1, {"abc", "W4:w"}, -3},
	    {[](recorder_t *r) { return run_core(r, "abc"); }, 0, {"abc"}, 0},
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(testing::PrintToString(r.calls));
		recorder_t rec;
		rec.fail_at = r.fail_at;
		EXPECT_EQ(r.run(&rec), r.ret);
		EXPECT_EQ(rec.calls, r.calls);
	}
}

TEST(Printf, WholeMessageUnderTheLock)
{
	console_stub::reset();
	EXPECT_EQ(printf("%s=%d%ls\n", "x", 42, L"\u00e9"), 6);
	EXPECT_EQ(console_stub::text(), "x=42\u00e9\n");
	const auto &s = console_stub::state;
	EXPECT_EQ(s.locks, 1u);
	EXPECT_EQ(s.unlocks, 1u);
	EXPECT_TRUE(s.irq_dis);
	EXPECT_TRUE(s.irq_res);
	EXPECT_EQ(s.lock, &printf_lock);
	EXPECT_EQ(s.chars_outside_lock, 0u);
}

int call_vprintf(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	int ret = vprintf(fmt, ap);
	va_end(ap);
	return ret;
}

TEST(Printf, VprintfTakesAnArgumentList)
{
	console_stub::reset();
	EXPECT_EQ(call_vprintf("%d%c%s", 7, '-', "\u20ac"), 3);
	EXPECT_EQ(console_stub::text(), "7-\u20ac");
	EXPECT_EQ(console_stub::state.locks, 1u);
}

TEST(Puts, CharactersWithoutLock)
{
	struct row_t {
		const char *s;
		std::vector<wchar_t> out;
	};
	const row_t rows[] = {
	    {"", {}}, {"ab\n", {'a', 'b', '\n'}}, {"a\u00e9\U0001F600", {'a', 0xE9, 0x1F600}},
	    {"a\x80"
	     "b\xC3",
	        {'a', '?', 'b', '?'}},
	    {"100%d", {'1', '0', '0', '%', 'd'}}, // no formatting
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(testing::PrintToString(std::string(r.s)));
		console_stub::reset();
		EXPECT_EQ(puts(r.s), static_cast<int>(r.out.size()));
		EXPECT_EQ(console_stub::state.out, r.out);
		EXPECT_EQ(console_stub::state.locks, 0u);
	}
}

} // namespace
