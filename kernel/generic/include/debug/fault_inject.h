// Fault injection: every Nth allocation of a kind fails, so that the callers' clean-up paths run.
// Off by default; the kernel console's `inject` command switches it, and so does the boot argument
// inject= from the moment the init tasks start.
#pragma once

#include <typedefs.h>
#include <mm/frame.h>

enum fault_kind_t : unsigned {
	FAULT_FRAME = 0,  // frame_alloc
	FAULT_HEAP = 1,   // malloc
	FAULT_SLAB = 2,   // slab_alloc
	FAULT_KINDS = 3,
};

// A blocking request whose caller has a clean failure path: real shortage still waits for
// memory, an injected failure returns null. The allocators ignore the bit otherwise.
constexpr unsigned int FRAME_FAULTABLE = 0x8000;
// An atomic request whose caller has no failure path and asks again until it gets memory (it
// cannot sleep where it is): never chosen, or every-time injection would make it spin for good.
constexpr unsigned int FRAME_NOFAIL = 0x4000;

extern uint64_t fault_inject_nth[FAULT_KINDS];  // 0: off
[[nodiscard]] bool fault_inject_tick(fault_kind_t kind);

// Whether this allocation is to fail. Only requests that may fail are chosen: those with
// FRAME_ATOMIC (the same bit for frames, slabs and the heap), which promise no memory, and
// those marked FRAME_FAULTABLE. Any other blocking request is promised memory, so its caller
// has no failure path.
[[nodiscard]] inline bool fault_inject_fail(fault_kind_t kind, unsigned int flags)
{
	// The switch first: off, as it nearly always is, this costs one load and one branch.
	return fault_inject_nth[kind] != 0 && (flags & (FRAME_ATOMIC | FRAME_FAULTABLE)) &&
	    !(flags & FRAME_NOFAIL) && fault_inject_tick(kind);
}

// Every nth allocation of kind fails from now on; 0 switches it off.
void fault_inject_set(fault_kind_t kind, uint64_t nth);
uint64_t fault_inject_every(fault_kind_t kind);
// Failures injected so far.
uint64_t fault_inject_count(fault_kind_t kind);

// A boot argument's value: "N" (every kind) or "KIND:N" words parted by commas, KIND frame, heap
// or slab, N decimal (0: that kind off). Fills nth (kinds not named stay 0); false if the text is
// none of these, nth then untouched.
[[nodiscard]] bool fault_inject_parse(const char *text, size_t len, uint64_t nth[FAULT_KINDS]);
// Switches injection on as the boot argument inject= says, and reports it; called by kinit
// before the init tasks start.
void fault_inject_boot();

// The `inject` and `counts` commands of the kernel console (registered with the console's own),
// and the sysinfo item "system.counts" (with the other system.* items, once sysinfo is up).
void debug_cmd_init();
void counts_sysinfo_init();
