// Numbers through printf: bases, signs, padding, prefixes and the integer sizes.
#include "print_case.h"

const char *test_print2()
{
	PRINT_CASE("0 1 -1", "%d %i %d", 0, 1, -1);
	PRINT_CASE("-2147483648 2147483647", "%d %d", INT32_MIN, INT32_MAX);
	PRINT_CASE("4294967295", "%u", 0xffffffffu);
	PRINT_CASE("-9223372036854775808", "%ld", INT64_MIN);
	PRINT_CASE("18446744073709551615", "%lu", UINT64_MAX);
	PRINT_CASE("ff FF 377", "%x %X %o", 255, 255, 255);
	PRINT_CASE("0xff 0XFF o377", "%#x %#X %#o", 255, 255, 255);  // octal: the letter alone
	PRINT_CASE("[   42] [42   ] [00042]", "[%5d] [%-5d] [%05d]", 42, 42, 42);
	PRINT_CASE("[  -42] [-0042]", "[%5d] [%05d]", -42, -42);
	PRINT_CASE("+42 -42  42", "%+d %+d % d", 42, -42, 42);
	PRINT_CASE("[  007]", "[%5.3d]", 7);
	PRINT_CASE("deadbeefcafe", "%lx", 0xdeadbeefcafeul);
	// Short and byte modifiers only choose the sign bit: nothing is cut.
	PRINT_CASE("-56 511 70000", "%hhd %hhu %hu", 200, 0x1ffu, 70000u);
	PRINT_CASE("123456789012", "%llu", 123456789012ull);
	return nullptr;
}
