// The boot argument inject=: fault injection from the moment the init tasks start, so that their
// very first system calls already meet failing allocations.
#include <debug/fault_inject.h>
#include <main/bootargs.h>
#include <print.h>

void fault_inject_boot()
{
	const char *value;
	size_t len;
	if (!bootarg_find("inject", &value, &len))
		return;
	uint64_t nth[FAULT_KINDS];
	if (!fault_inject_parse(value, len, nth)) {
		printf("Boot argument inject=%.*s not understood (N, or frame:N,heap:N,slab:N); "
		       "fault injection stays off.\n",
		    static_cast<int>(len), value);
		return;
	}
	for (unsigned k = 0; k < FAULT_KINDS; k++)
		fault_inject_set(static_cast<fault_kind_t>(k), nth[k]);
	printf("Fault injection on: frame every %lu, heap every %lu, slab every %lu.\n",
	    nth[FAULT_FRAME], nth[FAULT_HEAP], nth[FAULT_SLAB]);
}
