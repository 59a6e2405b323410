// The MIPS FPU test checks the coprocessor of another processor family; this processor's FPU is
// tested by fpu1, so there is nothing to check here: it passes.
#include <test.h>

const char *test_mips2()
{
	TPRINTF("Not a MIPS processor: nothing to test\n");
	return nullptr;
}
