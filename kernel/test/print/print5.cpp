// The less common conversions: pointers, sizes, alternate forms with padding, escaped
// percent signs, and formats with many arguments.
#include "print_case.h"

const char *test_print5()
{
	PRINT_CASE("0x0000000000001234", "%p", reinterpret_cast<void *>(0x1234));
	PRINT_CASE("42 -7", "%zu %zd", static_cast<size_t>(42), static_cast<ptrdiff_t>(-7));
	PRINT_CASE("%% %c", "%%%% %%c");
	PRINT_CASE("[0x001f]", "[%#06x]", 31);
	PRINT_CASE("[0x012] [0x00014]", "[%#5.3x] [%#3.5x]", 18, 20);
	PRINT_CASE("[0XAB]", "[%#X]", 0xab);
	PRINT_CASE("[0x1f  ]", "[%-#6x]", 31);
	PRINT_CASE("1 2 3 4 5 6 7 8 9 10", "%d %d %d %d %d %d %d %d %d %d", 1, 2, 3, 4, 5, 6, 7, 8,
	    9, 10);
	PRINT_CASE("a1b2c3d", "a%db%sc%cd", 1, "2", '3');
	return nullptr;
}
