// Memory barriers of the SPARC V9 memory model.
#pragma once

static inline void memory_barrier()
{
	asm volatile("membar #LoadLoad | #LoadStore | #StoreLoad | #StoreStore" : : : "memory");
}

static inline void read_barrier()
{
	asm volatile("membar #LoadLoad" : : : "memory");
}

static inline void write_barrier()
{
	asm volatile("membar #StoreStore" : : : "memory");
}

// Barriers at the edges of a critical section.
static inline void cs_enter_barrier()
{
	asm volatile("membar #LoadLoad | #LoadStore" : : : "memory");
}

static inline void cs_leave_barrier()
{
	asm volatile("membar #LoadStore | #StoreStore" : : : "memory");
}

// Makes stores to instruction memory visible to instruction fetch.
static inline void smc_coherence(void *addr)
{
	asm volatile("flush %0" : : "r"(addr) : "memory");
}
