// Strings through printf: widths, precisions, alignment, the null string, and printf itself.
#include "print_case.h"

const char *test_print1()
{
	PRINT_CASE("[text]", "[%s]", "text");
	PRINT_CASE("[      text]", "[%10s]", "text");
	PRINT_CASE("[text      ]", "[%-10s]", "text");
	PRINT_CASE("[te]", "[%.2s]", "text");
	PRINT_CASE("[        te]", "[%10.2s]", "text");
	PRINT_CASE("[te        ]", "[%-10.2s]", "text");
	PRINT_CASE("[    text]", "[%*s]", 8, "text");
	PRINT_CASE("[tex]", "[%.*s]", 3, "text");
	PRINT_CASE("[]", "[%s]", "");
	// Hidden from the compiler, which would refuse a visible null string.
	const char *volatile null_text = nullptr;
	PRINT_CASE("[(NULL)]", "[%s]", null_text);
	PRINT_CASE("[x] [y]", "[%c] [%c]", 'x', 'y');
	PRINT_CASE("100%", "%d%%", 100);

	// The console path: printf counts what it printed.
	int n = printf("%s %5s|\n", "print1:", "ok");
	if (n != 15)
		return "printf returned a wrong count";
	return nullptr;
}
