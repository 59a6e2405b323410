// The MIPS debug test enters that processor's debugger trap. This processor has no such trap,
// so there is nothing to check here: it passes.
#include <test.h>

const char *test_mips1()
{
	TPRINTF("Not a MIPS processor: nothing to test\n");
	return nullptr;
}
