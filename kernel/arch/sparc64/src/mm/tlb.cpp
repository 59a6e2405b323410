// TLB reporting: on this processor the TLB contents cannot be read back.
#include <arch/mm/tlb.h>
#include <print.h>

void tlb_print()
{
	printf("Operation not possible on Niagara.\n");
}
