// Unicode: UTF-8 strings and wide characters and strings, widths counted in characters, and
// replacement of what cannot be encoded.
#include "print_case.h"

const char *test_print4()
{
	// "Příliš žluťoučký kůň" in UTF-8.
	const char *czech =
	    "P\xc5\x99\xc3\xadli\xc5\xa1 \xc5\xbelu\xc5\xa5ou\xc4\x8dk\xc3\xbd k\xc5\xaf\xc5\x88";
	PRINT_CASE(
	    "P\xc5\x99\xc3\xadli\xc5\xa1 \xc5\xbelu\xc5\xa5ou\xc4\x8dk\xc3\xbd k\xc5\xaf\xc5\x88",
	    "%s", czech);
	// Width and precision count characters, not bytes.
	PRINT_CASE("[  \xc5\xbe\xc3\xad]", "[%4s]", "\xc5\xbe\xc3\xad");
	PRINT_CASE("[P\xc5\x99\xc3\xad]", "[%.3s]", czech);

	const wchar_t wide[] = {L'\u0161', L'\u0165', L'a', L'\u2192', 0};
	PRINT_CASE("\xc5\xa1\xc5\xa5"
	           "a\xe2\x86\x92",
	    "%ls", wide);
	PRINT_CASE("[\xe2\x86\x92]", "[%lc]", static_cast<wchar_t>(L'\u2192'));
	PRINT_CASE("[ \xc5\xa1\xc5\xa5]", "[%3.2ls]", wide);
	// Beyond Unicode: replaced.
	PRINT_CASE("[?]", "[%lc]", static_cast<wchar_t>(0x110000));

	TPRINTF("%s\n", czech);
	printf("print4: \xe2\x86\x90 %ls\n", wide);
	return nullptr;
}
