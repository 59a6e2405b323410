// Bare-metal runtime for the sun4v machine: hypervisor calls and what the loader handed over.
#pragma once
#include "rt.h"

// Trap and function numbers, statuses and MMU flags: the kernel's own header.
#include <arch/mm/tsb_desc.h>
#include <arch/mm/tte.h>
#include <arch/regdef.h>
#include <arch/sun4v/hv_abi.h>
#include <arch/sun4v/mmu_fault_area.h>
#include <arch/trap/trap_types.h>

namespace hv
{

struct Result {
	u64 status, ret1, ret2, ret3, ret4;
};

// Arguments in %o0..%o4, function in %o5; status in %o0, results in %o1..%o4.
#define HV_CALL_BODY(trap)                                                                         \
	register u64 o0 asm("o0") = a0;                                                            \
	register u64 o1 asm("o1") = a1;                                                            \
	register u64 o2 asm("o2") = a2;                                                            \
	register u64 o3 asm("o3") = a3;                                                            \
	register u64 o4 asm("o4") = a4;                                                            \
	register u64 o5 asm("o5") = fn;                                                            \
	asm volatile("ta %6"                                                                       \
	             : "+r"(o0), "+r"(o1), "+r"(o2), "+r"(o3), "+r"(o4), "+r"(o5)                  \
	             : "i"(trap)                                                                   \
	             : "memory");                                                                  \
	return Result{o0, o1, o2, o3, o4};

inline Result fast_call(u64 fn, u64 a0 = 0, u64 a1 = 0, u64 a2 = 0, u64 a3 = 0, u64 a4 = 0)
{
	HV_CALL_BODY(FAST_TRAP)
}

inline Result core_call(u64 fn, u64 a0 = 0, u64 a1 = 0, u64 a2 = 0, u64 a3 = 0, u64 a4 = 0)
{
	HV_CALL_BODY(CORE_TRAP)
}

// MMU_MAP_ADDR, a hyper-fast trap: %o0 VA, %o1 context, %o2 TTE, %o3 flags (%o5 unused).
inline Result map_addr(u64 a0, u64 a1, u64 a2, u64 a3, u64 a4 = 0, u64 fn = 0)
{
	HV_CALL_BODY(MMU_MAP_ADDR)
}

// MMU_UNMAP_ADDR, a hyper-fast trap: %o0 VA, %o1 context, %o2 flags.
inline Result unmap_addr(u64 a0, u64 a1, u64 a2, u64 a3 = 0, u64 a4 = 0, u64 fn = 0)
{
	HV_CALL_BODY(MMU_UNMAP_ADDR)
}

#undef HV_CALL_BODY

} // namespace hv

// The window of kernel addresses that the loader's permanent 4 MiB translation maps.
constexpr u64 kernel_window_base = 0x400000;
constexpr u64 kernel_window_size = 0x400000;

// Handed over at entry: %o0 = physmem_base | 1 on the bootstrap processor, %o1 = kernel address
// of the boot-information record.
extern u64 bare_physmem_base;
extern u64 bare_bootinfo;

// Privileged state as the loader left it, captured by the first instructions of the image.
struct EntryState {
	u64 tl, gl, pstate, cwp, cansave, canrestore, otherwin, cleanwin, wstate;
};
extern "C" EntryState bare_entry_state;

// Kernel address <-> real address: the kernel sits at physmem_base + its address.
inline u64 bare_ka2ra(u64 ka)
{
	return ka + bare_physmem_base;
}

// Loads from a kernel address: directly inside the mapped window, through ASI_REAL elsewhere.
u8 bare_load8(u64 ka);
u64 bare_load64(u64 ka);

// One trap a program expects: store its type in bare_expected_tt before the instruction; the
// trap table then records it in bare_taken_trap and skips the instruction (DONE) instead of
// stopping the program.
struct TakenTrap {
	u64 tt, tl, tpc;
};
extern "C" volatile u64 bare_expected_tt;
extern "C" volatile TakenTrap bare_taken_trap;

// Log of a user program's ta 0x10 calls (%o0) and of expected traps (bit 63 | type): the number
// of entries so far, then the last 16 (entry i at index i % 16).
struct Log {
	u64 count;
	u64 entries[16];
};
extern "C" volatile Log bare_log;

// Runs a user program (PSTATE.PRIV = 0) at pc with stack pointer sp (biased) in the given primary
// context, with user windows spilled and filled through ASI_AS_IF_USER_PRIMARY. It calls
// ta 0x10 to log %o0, ta 0x12 to announce the trap type in %o0, ta 0x11 to come back here.
extern "C" void bare_enter_user(u64 pc, u64 sp, u64 context);

// Instruction count between two points of the program: with the virtual clock %tick advances
// one per instruction.
u64 bare_tick();
