// An unexpected trap in the bare runtime: it must report the trap type and where, then stop.
#include "rt.h"

extern "C" char trap_here[];

extern "C" void prog_main()
{
	rt_line("trap_here", reinterpret_cast<u64>(trap_here));
	rt_puts("before trap\n");
	asm volatile(".globl trap_here\ntrap_here:\n\tilltrap 0" : : : "memory");
	rt_puts("after trap\n");
}
