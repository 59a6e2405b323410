// Kernel symbols typed at the console: names from anonymous namespaces, overloads that share a
// name, and a name too long for the table, each reachable by the name the table gives it.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "console_session.h"

namespace {

using namespace console_session;

const std::string HEX16 = "0x[0-9a-f]{16}";
const std::string LONG_NAME =
    "console_boot.o:console_a_function_whose_name_is_much_too_long_for_the_table";
// The table's name for it: cut to fit with its number.
const std::string LONG_TABLE_NAME = LONG_NAME.substr(0, 61) + "~1";

void expect_match(const std::string &out, const std::string &pattern)
{
	EXPECT_TRUE(std::regex_match(out, std::regex(pattern))) << "output:\n"
	                                                        << out << "\npattern:\n"
	                                                        << pattern;
}

TEST(Symbols, AnonymousNamespaceNamesAreTypedWithoutIt)
{
	Session s(KERNEL_CONSOLE_ELF);
	REQUIRE_SESSION(s);
	expect_match(s.cmd("call1 console_boot.o:console_hidden 0x42"),
	    "Calling f\\(0x42\\): " + HEX16 +
	        ": console_boot.o:console_hidden\n"
	        "console_hidden: 0x42\nResult: 0x0\n");
	// Two kernel functions whose names once differed only past the cut.
	expect_match(s.cmd("symaddr generic/src/mm/zone.o:zone_buddy_find_b"),
	    HEX16 + ": generic/src/mm/zone.o:zone_buddy_find_block\n" + HEX16 +
	        ": generic/src/mm/zone.o:zone_buddy_find_buddy\n");
	// A variable's address through the parser equals the one symaddr lists.
	std::string listed = s.cmd("symaddr generic/src/printf/printf_core.o:digits_small");
	expect_match(listed, HEX16 + ": generic/src/printf/printf_core.o:digits_small\n");
	uint64_t addr = std::stoull(listed.substr(0, 18), nullptr, 16);
	char value[32];
	std::snprintf(value, sizeof(value), "%#lx", static_cast<unsigned long>(addr));
	expect_match(
	    s.cmd(
	        "call1 console_boot.o:console_hidden &generic/src/printf/printf_core.o:digits_small"),
	    "Calling f\\(" + std::string(value) + "\\): " + HEX16 +
	        ": console_boot.o:console_hidden\n"
	        "console_hidden: " +
	        value + "\nResult: 0x0\n");
}

TEST(Symbols, CompletionOfAnAnonymousNamespaceName)
{
	Session s(KERNEL_CONSOLE_ELF);
	REQUIRE_SESSION(s);
	std::string echo = s.keys("call1 console_boot.o:console_hi\t", "console_hidden ");
	EXPECT_EQ(echo, "call1 console_boot.o:console_hidden ");
	expect_match(s.cmd("7"),
	    "Calling f\\(0x7\\): " + HEX16 +
	        ": console_boot.o:console_hidden\n"
	        "console_hidden: 0x7\nResult: 0x0\n");
}

TEST(Symbols, OverloadsHaveANameEach)
{
	Session s(KERNEL_CONSOLE_ELF);
	REQUIRE_SESSION(s);
	expect_match(s.cmd("symaddr console_boot.o:console_overload"),
	    HEX16 + ": console_boot.o:console_overload~1\n" + HEX16 +
	        ": console_boot.o:console_overload~2\n");
	// The shared name itself names neither.
	EXPECT_EQ(s.cmd("call1 console_boot.o:console_overload 3"),
	    "Symbol console_boot.o:console_overload not found.\n");
	std::set<std::string> called;
	for (const char *n : {"1", "2"}) {
		std::string out =
		    s.cmd(std::string("call1 console_boot.o:console_overload~") + n + " 0");
		std::smatch m;
		ASSERT_TRUE(
		    std::regex_search(out, m, std::regex("console_overload\\((number|text)\\)")))
		    << out;
		called.insert(m[1]);
	}
	EXPECT_EQ(called, (std::set<std::string>{"number", "text"}));
}

TEST(Symbols, ANameTooLongForTheTable)
{
	Session s(KERNEL_CONSOLE_ELF);
	REQUIRE_SESSION(s);
	// Its table name, completed from a prefix.
	std::string echo = s.keys("call0 console_boot.o:console_a_fun\t", "~1 ");
	EXPECT_EQ(echo, "call0 " + LONG_TABLE_NAME + " ");
	expect_match(s.cmd(""),
	    "Calling console_boot.o:console_a_function[a-z_]*~1\\(\\) \\(" + HEX16 +
	        "\\)\n"
	        "console_a_function_whose_name_is_much_too_long_for_the_table\nResult: 0x0\n");
	// Typed whole it is no symbol: neither in a command nor as an argument, where a cut word
	// would once have named the table's cut entry.
	EXPECT_EQ(s.cmd("call0 " + LONG_NAME), "Symbol " + LONG_NAME + " not found.\n");
	EXPECT_EQ(s.cmd("call1 console_boot.o:console_hidden &" + LONG_NAME),
	    "Symbol " + LONG_NAME + " not found.\nUnrecognized variable argument.\n");
}

}  // namespace
