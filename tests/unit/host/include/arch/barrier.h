// Host stand-in for the memory barriers.
#pragma once

static inline void memory_barrier()
{
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
}

static inline void read_barrier()
{
	__atomic_thread_fence(__ATOMIC_ACQUIRE);
}

static inline void write_barrier()
{
	__atomic_thread_fence(__ATOMIC_RELEASE);
}

static inline void cs_enter_barrier()
{
	__atomic_thread_fence(__ATOMIC_ACQUIRE);
}

static inline void cs_leave_barrier()
{
	__atomic_thread_fence(__ATOMIC_RELEASE);
}

static inline void smc_coherence(void *) {}
