// Setting up the floating-point unit for a thread.
#include <arch/fpu_context.h>
#include <arch/asm.h>

// Enabled in the processor state and in FPRS, with a clean FSR.
void fpu_init()
{
	uint64_t fsr = 0;
	fpu_enable();
	asm volatile("wr %%g0, 4, %%fprs\n\tldx %0, %%fsr" : : "m"(fsr) : "memory");
}
