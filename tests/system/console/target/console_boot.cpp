// The console test image: the kernel with the targets of the console's call and set4 tests.
#include <print.h>

// Written by set4 directly and through console_pointer.
volatile uint32_t console_word = 0;
volatile uint32_t console_target = 0;
volatile uint32_t *console_pointer = &console_target;

extern "C" uint64_t console_show(uint64_t arg)
{
	printf("console_show: %#lx\n", arg);
	return arg + 1;
}

extern "C" uint64_t console_text(const char *text)
{
	printf("console_text: \"%s\"\n", text);
	return 7;
}

extern "C" uint64_t console_words()
{
	printf("console_word %#x console_target %#x\n", console_word, console_target);
	return 0;
}

// Symbols the console reaches by name only: one in an anonymous namespace, two overloads that
// share a name, and one whose name does not fit the symbol table whole.
namespace {

[[gnu::used]] uint64_t console_hidden(uint64_t arg)
{
	printf("console_hidden: %#lx\n", arg);
	return 0;
}

}  // namespace

uint64_t console_overload(uint64_t arg)
{
	printf("console_overload(number): %#lx\n", arg);
	return 0;
}

uint64_t console_overload(const char *text)
{
	printf("console_overload(text): \"%s\"\n", text);
	return 0;
}

extern "C" uint64_t console_a_function_whose_name_is_much_too_long_for_the_table()
{
	printf("console_a_function_whose_name_is_much_too_long_for_the_table\n");
	return 0;
}
