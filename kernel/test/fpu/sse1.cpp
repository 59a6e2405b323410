// The SSE test checks the vector unit of another processor family. This processor has no such
// unit (and the kernel uses no VIS), so there is nothing to check here: it passes.
#include <test.h>

const char *test_sse1()
{
	TPRINTF("No SSE on this processor: nothing to test\n");
	return nullptr;
}
