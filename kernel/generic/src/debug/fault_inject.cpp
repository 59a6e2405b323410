// Fault injection: counters of the allocations that may fail, and the switch.
#include <debug/fault_inject.h>
#include <atomic.h>

uint64_t fault_inject_nth[FAULT_KINDS];
static atomic_t fault_inject_seen[FAULT_KINDS];
static atomic_t fault_inject_failed[FAULT_KINDS];

bool fault_inject_tick(fault_kind_t kind)
{
	uint64_t nth = fault_inject_nth[kind];
	if (nth == 0)
		return false;
	if ((atomic_preinc(&fault_inject_seen[kind]) % nth) != 0)
		return false;
	atomic_inc(&fault_inject_failed[kind]);
	return true;
}

void fault_inject_set(fault_kind_t kind, uint64_t nth)
{
	atomic_set(&fault_inject_seen[kind], 0);
	fault_inject_nth[kind] = nth;
}

uint64_t fault_inject_every(fault_kind_t kind)
{
	return fault_inject_nth[kind];
}

uint64_t fault_inject_count(fault_kind_t kind)
{
	return atomic_get(&fault_inject_failed[kind]);
}
