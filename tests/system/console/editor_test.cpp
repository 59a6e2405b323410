// The kernel console's line editor at its limits: full lines edited in the middle, completion
// into a full line, control characters, the Home/End/cursor keys terminals send, and completion
// with several candidates; and bench counts that cannot be kept.
#include <gtest/gtest.h>

#include <string>

#include "console_session.h"

namespace {

using namespace console_session;

const std::string CPUS = "cpu0: Niagara (100 MHz)\n";
const std::string VERSION_START = "QUENTAR kernel, release ";

TEST(Editor, FullLineEditedInTheMiddleKeepsItsLimit)
{
	Session s(KERNEL_CONSOLE_ELF);
	REQUIRE_SESSION(s);
	// From the last history slot, a full line, then more characters at its start.
	std::string echo = s.keys(UP + std::string(256, 'a') + HOME + std::string(20, 'b') + "\r",
	    PROMPT, 2'000'000'000);
	EXPECT_EQ(echo.find('b'), std::string::npos) << echo;
	EXPECT_NE(echo.find("\nUnknown command.\n"), std::string::npos) << echo;
	EXPECT_EQ(s.cmd("cpus"), CPUS);
	// The line in the history is the full line, unchanged.
	echo = s.keys(UP + UP, std::string(256, 'a'), 100'000'000);
	EXPECT_EQ(echo.find('b'), std::string::npos) << echo;
}

TEST(Editor, CompletionIntoAFullLineInsertsOnlyWhatFits)
{
	Session s(KERNEL_CONSOLE_ELF);
	REQUIRE_SESSION(s);
	struct {
		size_t filler;       // characters after "ver "
		const char *answer;  // of the line completed at its first word
	} rows[] = {
	    {252, "Unknown command.\n"},  // full: nothing fits
	    {0, nullptr},                 // room: "version " and the banner
	    {250, "Unknown command.\n"},  // "versi" and the rest
	};
	for (auto &r : rows) {
		SCOPED_TRACE(r.filler);
		std::string line = "ver";
		if (r.filler > 0)
			line += " " + std::string(r.filler, 'x');
		std::string echo = s.keys(line + HOME + "\t\r", PROMPT, 2'000'000'000);
		if (r.answer)
			EXPECT_NE(echo.find(std::string("\n") + r.answer), std::string::npos)
			    << echo;
		else
			EXPECT_NE(echo.find("\n" + VERSION_START), std::string::npos) << echo;
		EXPECT_EQ(s.cmd("cpus"), CPUS);
	}
	// With room for two characters the word became "versi".
	const std::string expected = "versi " + std::string(250, 'x');
	std::string echo = s.keys(UP + UP, expected, 100'000'000);
	EXPECT_NE(echo.find(expected), std::string::npos) << echo;
}

TEST(Editor, ControlCharactersAreNotInserted)
{
	Session s(KERNEL_CONSOLE_ELF);
	REQUIRE_SESSION(s);
	// NUL (Ctrl-Space), other C0 controls and a C1 control between the letters of a command.
	const std::string controls("\x00\x01\x07\x0b\x0c\x0e\x1c\x1f\x85", 9);
	std::string echo = s.keys("ver" + controls + "sion\r", PROMPT);
	EXPECT_NE(echo.find("version\n" + VERSION_START), std::string::npos) << echo;
	for (char c : controls)
		EXPECT_EQ(echo.find(c), std::string::npos)
		    << "control " << int(static_cast<unsigned char>(c)) << " echoed";
	EXPECT_EQ(s.cmd("cpus"), CPUS);
}

TEST(Editor, TerminalKeys)
{
	Session s(KERNEL_CONSOLE_ELF);
	REQUIRE_SESSION(s);
	struct {
		const char *name;
		std::string keys;
	} rows[] = {
	    {"Home and End as ESC [ 1 ~ and ESC [ 4 ~", "ersion\x1b[1~v\x1b[4~"},
	    {"Home and End as ESC O H and ESC O F", "ersion\x1bOHv\x1bOF"},
	    {"Home and End as ESC [ H and ESC [ F", "ersion\x1b[Hv\x1b[F"},
	    {"Left in application mode", "versin\x1bODo"},
	    {"Right in application mode", "vrsion\x1bOH\x1bOCe"},
	    {"Up and Down in application mode", "x\x1bOA\x1bOA\x1bOB"},
	};
	for (auto &r : rows) {
		SCOPED_TRACE(r.name);
		std::string echo = s.keys(r.keys + "\r", PROMPT);
		EXPECT_NE(echo.find("\n" + VERSION_START), std::string::npos) << echo;
	}
	// Up in application mode recalls the last line.
	EXPECT_EQ(s.cmd("cpus"), CPUS);
	std::string echo = s.keys("\x1bOA\r", PROMPT);
	EXPECT_NE(echo.find("cpus\n" + CPUS), std::string::npos) << echo;
}

TEST(Editor, SeveralCompletionsListThenPromptOnANewLine)
{
	Session s(KERNEL_CONSOLE_ELF);
	REQUIRE_SESSION(s);
	// "zone" is a whole command and a prefix of another: no common extension.
	std::string echo = s.keys("zone\t", PROMPT + "zone");
	EXPECT_EQ(echo,
	    "zone\nzones (List memory zones.)\nzone (<zone> Show memory zone structure.)\n" +
	        PROMPT + "zone");
	EXPECT_EQ(s.cmd(""), "Too few arguments.\n");
	// Candidates with a common extension: listed the same way, the line unchanged.
	echo = s.keys("ca\t", PROMPT + "ca");
	EXPECT_EQ(echo,
	    "ca\ncall0 (<function> Call function().)\n"
	    "call1 (<function> <arg1> Call function(arg1).)\n"
	    "call2 (<function> <arg1> <arg2> Call function(arg1, arg2).)\n"
	    "call3 (<function> <arg1> <arg2> <arg3> Call function(arg1, arg2, arg3).)\n" +
	        PROMPT + "ca");
	EXPECT_EQ(s.cmd(""), "Unknown command.\n");
}

TEST(Bench, CountsThatCannotBeKeptAreRefused)
{
	Session s(KERNEL_CONSOLE_ELF);
	REQUIRE_SESSION(s);
	for (const char *count : {"524289", "4294967296", "4294967297", "18446744073709551615"}) {
		SCOPED_TRACE(count);
		EXPECT_EQ(s.cmd(std::string("bench print1 ") + count),
		    "Error allocating memory for statistics\n");
	}
	EXPECT_EQ(s.cmd("bench print1 0"), "");
	EXPECT_EQ(s.cmd("cpus"), CPUS);
}

}  // namespace
