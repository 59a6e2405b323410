// The architectural exceptions: a user task that causes one dies, the kernel panics.
#include <arch/trap/exception.h>
#include <arch/asi.h>
#include <arch/asm.h>
#include <arch/mm/page.h>
#include <arch/mm/kernel_mmu.h>
#include <arch/regdef.h>
#include <debug.h>
#include <macros.h>
#include <interrupt/interrupt.h>
#include <panic.h>
#include <print.h>
#include <proc/scheduler.h>
#include <syscall/copy.h>

#define BAD_TRAP_HANDLER(name) \
	void name(unsigned int n, istate_t *istate) \
	{ \
		fault_if_from_uspace(istate, "%s.", #name); \
		panic_badtrap(istate, n, "%s.", #name); \
	}

BAD_TRAP_HANDLER(instruction_access_exception)
BAD_TRAP_HANDLER(instruction_access_error)
BAD_TRAP_HANDLER(illegal_instruction)
BAD_TRAP_HANDLER(privileged_opcode)
BAD_TRAP_HANDLER(unimplemented_LDD)
BAD_TRAP_HANDLER(unimplemented_STD)
BAD_TRAP_HANDLER(fp_exception_ieee_754)
BAD_TRAP_HANDLER(fp_exception_other)
BAD_TRAP_HANDLER(tag_overflow)
BAD_TRAP_HANDLER(division_by_zero)
BAD_TRAP_HANDLER(data_access_error)
BAD_TRAP_HANDLER(LDDF_mem_address_not_aligned)
BAD_TRAP_HANDLER(STDF_mem_address_not_aligned)
BAD_TRAP_HANDLER(privileged_action)
BAD_TRAP_HANDLER(LDQF_mem_address_not_aligned)
BAD_TRAP_HANDLER(STQF_mem_address_not_aligned)

// Inside a user copy these end the copy with its failure instead of the thread or the kernel.
#define COPY_FAULT_HANDLER(name) \
	void name(unsigned int n, istate_t *istate) \
	{ \
		if (copy_failover(istate)) \
			return; \
		fault_if_from_uspace(istate, "%s.", #name); \
		panic_badtrap(istate, n, "%s.", #name); \
	}

COPY_FAULT_HANDLER(data_access_exception)
COPY_FAULT_HANDLER(mem_address_not_aligned)

void fp_disabled(unsigned int n, istate_t *istate)
{
	uint64_t fprs;
	asm volatile("rd %%fprs, %0" : "=r"(fprs));
	if ((fprs & FPRS_FEF) == 0) {
		// Disabled only in FPRS: enable it there and run the instruction again.
		asm volatile("wr %0, 0, %%fprs" : : "r"(fprs | FPRS_FEF));
		return;
	}
	// Otherwise the scheduler disabled the unit: the thread gets its own state loaded. The
	// kernel itself never uses the unit, so from the kernel this is a bad trap.
	if (istate_from_uspace(istate)) {
		// The hand-over takes the processor's lock, which a tick must not find held.
		ipl_t ipl = interrupts_disable();
		scheduler_fpu_lazy_request();
		interrupts_restore(ipl);
		return;
	}
	panic_badtrap(istate, n, "%s.", __func__);
}

// The fault status area of this processor.
static mmu_fsa_t *mmu_fsa()
{
	uint64_t ra;
	asm volatile("ldxa [%1] %2, %0" : "=r"(ra) : "r"(SCRATCHPAD_MMU_FSA), "i"(ASI_SCRATCHPAD));
	return reinterpret_cast<mmu_fsa_t *>(PA2KA(ra));
}

static const char *const fault_types[] = {
    "unknown",
    "fast miss",
    "fast protection",
    "MMU miss",
    "invalid RA",
    "privileged violation",
    "protection violation",
    "NFO access",
    "so page/NFO side effect",
    "invalid VA",
    "invalid ASI",
    "nc atomic",
    "privileged action",
    "unknown",
    "unaligned access",
    "invalid page size",
};

void describe_dmmu_fault()
{
	mmu_fsa_t *fsa = mmu_fsa();
	ASSERT(fsa->dft < 16);
	printf("condition which caused the fault: %s\n", fault_types[fsa->dft]);
}

void cpu_mondo(unsigned int, istate_t *)
{
}
