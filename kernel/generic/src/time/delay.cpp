// Busy waits of a few microseconds.
#include <time/delay.h>
#include <arch/asm.h>
#include <cpu.h>
#include <the.h>

void delay(uint32_t usec)
{
	ipl_t ipl = interrupts_disable();
	asm_delay_loop(usec * CPU->delay_loop_const);
	interrupts_restore(ipl);
}
