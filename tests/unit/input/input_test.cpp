// Input layers: Sun scan codes through shift and caps lock, terminal bytes through escape
// sequences and line-end normalisation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel_names.h"
#include <genarch/kbrd/kbrd_decoder.h>
#include <genarch/kbrd/scanc.h>
#include <genarch/srln/srln_decoder.h>

namespace
{

constexpr uint8_t LSHIFT = SC_LSHIFT, RSHIFT = SC_RSHIFT, CAPS = SC_CAPSLOCK;
constexpr uint8_t rel(uint8_t key)
{
	return key | SC_RELEASE;
}

std::u32string kbrd(const std::vector<uint8_t> &codes)
{
	kbrd_state_t st;
	kbrd_state_initialize(&st);
	std::u32string out;
	for (uint8_t c : codes) {
		uint32_t ch;
		if (kbrd_decode(&st, c, &ch))
			out.push_back(ch);
	}
	return out;
}

std::u32string srln(const std::string &bytes)
{
	srln_state_t st;
	srln_state_initialize(&st);
	std::u32string out;
	for (unsigned char b : bytes) {
		uint32_t ch;
		if (srln_decode(&st, b, &ch))
			out.push_back(ch);
	}
	return out;
}

struct KbrdCase {
	const char *name;
	std::vector<uint8_t> codes;
	std::u32string expect;
};

TEST(Kbrd, Sequences)
{
	const KbrdCase cases[] = {
	    {"shift then plain", {LSHIFT, 0x36, rel(LSHIFT), 0x36}, U"Qq"},
	    {"right shift", {RSHIFT, 0x1e, rel(RSHIFT)}, U"!"},
	    {"caps lock letters only", {CAPS, rel(CAPS), 0x36, 0x1e}, U"Q1"},
	    {"caps lock and shift", {CAPS, rel(CAPS), LSHIFT, 0x36}, U"q"},
	    {"caps held not yet locked", {CAPS, 0x36}, U"Q"},
	    {"caps toggles off", {CAPS, rel(CAPS), CAPS, rel(CAPS), 0x36}, U"q"},
	    {"releases and 0x7f yield nothing", {rel(0x36), SC_IGNORE}, U""},
	    {"unmapped key", {0x01}, U"?"},
	    {"arrows and delete", {0x14, 0x1b, 0x18, 0x1c, 0x42},
	        U"\u2191\u2193\u2190\u2192\u2421"},
	    {"keypad", {0x44, 0x5e, 0x2e}, U"70/"},
	    {"controls", {0x2b, 0x35, 0x59, 0x79}, U"\b\t\n "},
	    {"shifted punctuation", {LSHIFT, 0x1f, 0x58, 0x6d}, U"@|?"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(kbrd(c.codes), c.expect) << c.name;
}

TEST(Srln, Sequences)
{
	const struct {
		const char *name;
		std::string bytes;
		std::u32string expect;
	} cases[] = {
	    {"up", "\x1b[A", U"\u2191"},
	    {"all arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", U"\u2191\u2193\u2192\u2190"},
	    {"home and end, both forms", "\x1b[H\x1bOH\x1b[F\x1bOF", U"\u21f1\u21f1\u21f2\u21f2"},
	    {"delete", "\x1b[3~", U"\u2421"},
	    {"unknown keeps last byte", "\x1b[Z", U"Z"},
	    {"unknown after ESC [ 3", "\x1b[3x", U"x"},
	    {"home and end as ESC [ 1 ~ and ESC [ 4 ~", "\x1b[1~\x1b[4~", U"\u21f1\u21f2"},
	    {"arrows in application mode", "\x1bOA\x1bOB\x1bOC\x1bOD", U"\u2191\u2193\u2192\u2190"},
	    {"unknown after ESC [ 1", "\x1b[1;5C", U";5C"},
	    {"ESC [ 4 then text", "\x1b[4x", U"x"},
	    {"crlf is one line feed", "a\r\nb", U"a\nb"},
	    {"two carriage returns", "\r\r", U"\n\n"},
	    {"lone line feed", "\n", U"\n"},
	    {"lf after cr then other byte", "\rx\n", U"\nx\n"},
	    {"del is backspace", "\x7f", U"\b"},
	    {"plain text", "help", U"help"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(srln(c.bytes), c.expect) << c.name;
}

TEST(ScanMaps, UnlistedKeysAreQuestionMarks)
{
	for (unsigned k : {0x00u, 0x10u, 0x7eu}) {
		EXPECT_EQ(sc_primary_map[k], static_cast<uint32_t>('?'));
		EXPECT_EQ(sc_secondary_map[k], static_cast<uint32_t>('?'));
	}
	EXPECT_EQ(sc_primary_map[0x2a], static_cast<uint32_t>('`'));
	EXPECT_EQ(sc_secondary_map[0x2a], static_cast<uint32_t>('~'));
}

} // namespace
