// Statistics records read through sysinfo ("system.cpus", "system.tasks" ...), shared with user
// space: big-endian, naturally aligned.
#pragma once

#include <stdint.h>

constexpr unsigned long STATS_NAME_BUFLEN = 20;
constexpr unsigned long STATS_IPC_COUNTERS = 6;

struct stats_cpu_t {
	uint32_t id;
	bool active;
	uint16_t frequency_mhz;
	uint64_t idle_cycles;
	uint64_t busy_cycles;
};

struct stats_physmem_t {
	uint64_t total;
	uint64_t unavail;
	uint64_t used;
	uint64_t free;
};

// Calls sent, calls received, answers sent, answers received, IRQ notifications received,
// calls forwarded.
struct stats_ipc_t {
	uint64_t call_sent;
	uint64_t call_received;
	uint64_t answer_sent;
	uint64_t answer_received;
	uint64_t irq_notif_received;
	uint64_t forwarded;
};

struct stats_task_t {
	uint64_t task_id;
	char name[STATS_NAME_BUFLEN];
	uint64_t virtmem;
	uint64_t resmem;
	uint64_t threads;
	uint64_t ucycles;
	uint64_t kcycles;
	stats_ipc_t ipc_info;
};

struct stats_thread_t {
	uint64_t thread_id;
	uint64_t task_id;
	uint32_t state;
	int32_t priority;
	uint64_t ucycles;
	uint64_t kcycles;
	bool on_cpu;
	uint32_t cpu;
};

struct stats_exc_t {
	uint32_t id;
	char desc[STATS_NAME_BUFLEN];
	bool hot;
	uint64_t cycles;
	uint64_t count;
};

// "system.load": three averages with this many fractional bits (65536 is 1.0).
constexpr unsigned STATS_LOAD_SHIFT = 16;
constexpr unsigned STATS_LOAD_STEPS = 3;

static_assert(sizeof(stats_cpu_t) == 24);
static_assert(__builtin_offsetof(stats_cpu_t, active) == 4);
static_assert(__builtin_offsetof(stats_cpu_t, frequency_mhz) == 6);
static_assert(__builtin_offsetof(stats_cpu_t, idle_cycles) == 8);
static_assert(__builtin_offsetof(stats_cpu_t, busy_cycles) == 16);
static_assert(sizeof(stats_physmem_t) == 32);
static_assert(sizeof(stats_ipc_t) == 48);
static_assert(sizeof(stats_task_t) == 120);
static_assert(__builtin_offsetof(stats_task_t, name) == 8);
static_assert(__builtin_offsetof(stats_task_t, virtmem) == 32);
static_assert(__builtin_offsetof(stats_task_t, resmem) == 40);
static_assert(__builtin_offsetof(stats_task_t, threads) == 48);
static_assert(__builtin_offsetof(stats_task_t, ucycles) == 56);
static_assert(__builtin_offsetof(stats_task_t, kcycles) == 64);
static_assert(__builtin_offsetof(stats_task_t, ipc_info) == 72);
static_assert(sizeof(stats_thread_t) == 48);
static_assert(__builtin_offsetof(stats_thread_t, task_id) == 8);
static_assert(__builtin_offsetof(stats_thread_t, state) == 16);
static_assert(__builtin_offsetof(stats_thread_t, priority) == 20);
static_assert(__builtin_offsetof(stats_thread_t, ucycles) == 24);
static_assert(__builtin_offsetof(stats_thread_t, kcycles) == 32);
static_assert(__builtin_offsetof(stats_thread_t, on_cpu) == 40);
static_assert(__builtin_offsetof(stats_thread_t, cpu) == 44);
static_assert(sizeof(stats_exc_t) == 48);
static_assert(__builtin_offsetof(stats_exc_t, desc) == 4);
static_assert(__builtin_offsetof(stats_exc_t, hot) == 24);
static_assert(__builtin_offsetof(stats_exc_t, cycles) == 32);
static_assert(__builtin_offsetof(stats_exc_t, count) == 40);
