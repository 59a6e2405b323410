// The table of kernel self-tests.
#include <test.h>

bool test_quiet;
