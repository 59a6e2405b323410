// Interrupt levels as hot entries of the exception table, and decoding an interrupted state.
#include <arch/interrupt.h>
#include <debug.h>
#include <debug/symtab.h>
#include <interrupt/interrupt.h>
#include <print.h>

void interrupt_register(unsigned int n, const char *name, iroutine_t handler)
{
	ASSERT(n >= IVT_FIRST);
	ASSERT(n <= IVT_ITEMS);
	exc_register(n - IVT_FIRST, name, true, handler);
}

void istate_decode(istate_t *istate)
{
	printf("TSTATE=%#lx\n", istate->tstate);
	printf("TPC=%#lx (%s)\n", istate->tpc, symtab_fmt_name_lookup(istate->tpc));
	printf("TNPC=%#lx (%s)\n", istate->tnpc, symtab_fmt_name_lookup(istate->tnpc));
}
