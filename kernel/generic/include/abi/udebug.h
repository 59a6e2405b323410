// The debugging protocol over IPC_M_DEBUG_ALL, as a debugger sees it.
#pragma once

#include <stdint.h>

// Argument 1 of a debugging request.
enum udebug_method_t : uint64_t {
	UDEBUG_M_BEGIN = 1,
	UDEBUG_M_END = 2,
	UDEBUG_M_SET_EVMASK = 3,   // arg2: mask
	UDEBUG_M_GO = 5,           // arg2: thread; answered at the thread's next event
	UDEBUG_M_STOP = 6,         // arg2: thread
	UDEBUG_M_ARGS_READ = 7,    // arg2: thread, arg3: destination of six words
	UDEBUG_M_REGS_READ = 8,    // arg2: thread, arg3: destination of the saved user state
	UDEBUG_M_THREAD_READ = 9,  // arg2: destination, arg3: size; answer: delivered, needed
	UDEBUG_M_NAME_READ = 10,   // the same for the task name
	UDEBUG_M_AREAS_READ = 11,  // the same for the area descriptions
	UDEBUG_M_MEM_READ = 12,    // arg2: destination, arg3: source in the target, arg4: size
};

// Argument 1 of the answer to a go request.
enum udebug_event_t : uint64_t {
	UDEBUG_EVENT_FINISHED = 1,
	UDEBUG_EVENT_STOP = 2,
	UDEBUG_EVENT_SYSCALL_B = 3,  // arg2: call number, arg3: result (0)
	UDEBUG_EVENT_SYSCALL_E = 4,  // arg2: call number, arg3: result
	UDEBUG_EVENT_THREAD_B = 5,   // arg2: the new thread
	UDEBUG_EVENT_THREAD_E = 6,
};

// Bit of event e in the event mask; only the system-call events are filtered.
constexpr uint32_t udebug_evmask(udebug_event_t e)
{
	return uint32_t{1} << (e - 1);
}

constexpr uint32_t UDEBUG_EVMASK_SYSCALL_B = udebug_evmask(UDEBUG_EVENT_SYSCALL_B);
constexpr uint32_t UDEBUG_EVMASK_SYSCALL_E = udebug_evmask(UDEBUG_EVENT_SYSCALL_E);
static_assert(UDEBUG_EVMASK_SYSCALL_B == 4 && UDEBUG_EVMASK_SYSCALL_E == 8);

// One record of UDEBUG_M_AREAS_READ: an area of the target's address space.
struct udebug_area_t {
	uint64_t start_addr;
	uint64_t size;
	uint32_t flags;  // AS_AREA_READ, AS_AREA_WRITE, AS_AREA_EXEC, ...
	uint32_t padding;
};

static_assert(sizeof(udebug_area_t) == 24);

// UDEBUG_M_REGS_READ: the user state the trap saved.
struct udebug_regs_t {
	uint64_t tnpc;
	uint64_t tpc;
	uint64_t tstate;
};

static_assert(sizeof(udebug_regs_t) == 24);
