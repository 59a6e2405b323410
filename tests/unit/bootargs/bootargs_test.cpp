// The boot-argument line: a key's value among the words, and the inject= value turned into the
// fault-injection rates (or refused whole).
#include <gtest/gtest.h>

#include <string>

#include <debug/fault_inject.h>
#include <main/bootargs.h>

namespace
{

TEST(Bootargs, AKeyFindsTheValueOfItsFirstWord)
{
	struct row {
		const char *line;
		const char *key;
		const char *value; // nullptr: not found
	};
	const row rows[] = {
	    {"inject=50", "inject", "50"},
	    {"  quiet\tinject=frame:3,heap:4 verbose ", "inject", "frame:3,heap:4"},
	    {"inject=1 inject=2", "inject", "1"},
	    {"inject= x", "inject", ""},
	    {"noinject=5 injection=5 inject", "inject", nullptr},
	    {"inj=5", "inject", nullptr},
	    {"", "inject", nullptr},
	    {"=5", "", nullptr},
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.line);
		bootargs_set(r.line);
		const char *value = nullptr;
		size_t len = 0;
		bool found = bootarg_find(r.key, &value, &len);
		ASSERT_EQ(found, r.value != nullptr);
		if (found) {
			EXPECT_EQ(std::string(value, len), r.value);
		}
	}
	bootargs_set(nullptr);
	EXPECT_STREQ(bootargs(), "");
}

TEST(Bootargs, ALineLongerThanTheBufferIsCutAndStaysTerminated)
{
	std::string line = "a=1 " + std::string(2 * BOOTARGS_MAX, 'x') + " inject=3";
	bootargs_set(line.c_str());
	EXPECT_EQ(std::string(bootargs()), line.substr(0, BOOTARGS_MAX - 1));
	const char *value;
	size_t len;
	EXPECT_FALSE(bootarg_find("inject", &value, &len));
	EXPECT_TRUE(bootarg_find("a", &value, &len));
	bootargs_set("");
}

TEST(FaultInjectBootArgument, RatesPerKindOrForAllAndNothingFromABadValue)
{
	struct row {
		const char *text;
		bool ok;
		uint64_t frame, heap, slab;
	};
	const row rows[] = {
	    {"50", true, 50, 50, 50},
	    {"0", true, 0, 0, 0},
	    {"frame:7", true, 7, 0, 0},
	    {"slab:3,frame:5", true, 5, 0, 3},
	    {"frame:2,heap:3,slab:4", true, 2, 3, 4},
	    {"heap:1,heap:9", true, 0, 9, 0},
	    {"18446744073709551615", true, ~0ull, ~0ull, ~0ull},
	    {"18446744073709551616", false, 0, 0, 0},
	    {"", false, 0, 0, 0},
	    {"-5", false, 0, 0, 0},
	    {"5x", false, 0, 0, 0},
	    {"frame", false, 0, 0, 0},
	    {"frame:", false, 0, 0, 0},
	    {"frame:5,", false, 0, 0, 0},
	    {",frame:5", false, 0, 0, 0},
	    {"frames:5", false, 0, 0, 0},
	    {"fram:5", false, 0, 0, 0},
	    {"disk:5", false, 0, 0, 0},
	    {"frame:5:6", false, 0, 0, 0},
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.text);
		uint64_t nth[FAULT_KINDS] = {11, 11, 11};
		std::string text = std::string(r.text) + "trailing bytes the length leaves out";
		ASSERT_EQ(fault_inject_parse(text.c_str(), std::string(r.text).size(), nth), r.ok);
		if (!r.ok) {
			EXPECT_EQ(nth[FAULT_FRAME], 11u);
			EXPECT_EQ(nth[FAULT_SLAB], 11u);
			continue;
		}
		EXPECT_EQ(nth[FAULT_FRAME], r.frame);
		EXPECT_EQ(nth[FAULT_HEAP], r.heap);
		EXPECT_EQ(nth[FAULT_SLAB], r.slab);
	}
}

} // namespace
