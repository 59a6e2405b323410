// TLB start-up: the platform clears every entry before the first address space runs.
#include <mm/tlb.h>

void tlb_init()
{
	tlb_arch_init();
}
