// One user exception, chosen when the program is built (FAULT): the kernel kills the task with
// its report. The program says where the fault will be before it makes it.
#include <user/stdio.h>
#include <user/syscall.h>
#include <abi/as.h>

#ifndef FAULT
#error FAULT names the exception to cause
#endif

extern "C" char fault_insn[];

namespace {

[[maybe_unused]] void announce(const char *what)
{
	printf("fault %s: faulting at %p\n", what, static_cast<void *>(fault_insn));
}

// The FSR image that traps on IEEE division by zero (TEM.DZM).
alignas(8) const uint64_t fsr_trap_dz = 1ul << 24;
alignas(8) const double one = 1.0;
alignas(8) const double zero = 0.0;
alignas(8) const uint64_t text_word = 0;

}  // namespace

int main()
{
	[[maybe_unused]] volatile uint64_t sink = 0;
#define F_ILLEGAL 1
#define F_PRIVILEGED 2
#define F_MISALIGNED 3
#define F_DIVZERO 4
#define F_NOAREA 5
#define F_READONLY 6
#define F_FPU 7
#define F_SYSCALL 8
#define F_PRIVACTION 9
#define F_NOEXEC 10
#if FAULT == F_ILLEGAL
	announce("illegal");
	asm volatile(".global fault_insn\nfault_insn: illtrap 0x42");
#elif FAULT == F_PRIVILEGED
	announce("privileged");
	asm volatile(".global fault_insn\nfault_insn: rdpr %%pstate, %0" : "=r"(sink));
#elif FAULT == F_MISALIGNED
	announce("misaligned");
	uintptr_t odd = reinterpret_cast<uintptr_t>(&text_word) + 4;
	asm volatile(".global fault_insn\nfault_insn: ldx [%1], %0" : "=r"(sink) : "r"(odd));
#elif FAULT == F_DIVZERO
	announce("divzero");
	uint64_t n = 10, d = 0;
	asm volatile(".global fault_insn\nfault_insn: udivx %1, %2, %0"
	             : "=r"(sink)
	             : "r"(n), "r"(d));
#elif FAULT == F_NOAREA
	announce("noarea");
	asm volatile(".global fault_insn\nfault_insn: ldx [%1], %0"
	             : "=r"(sink)
	             : "r"(0x30000000ul));
#elif FAULT == F_READONLY
	announce("readonly");
	asm volatile(".global fault_insn\nfault_insn: stx %0, [%1]"
	             :
	             : "r"(1ul), "r"(&text_word)
	             : "memory");
#elif FAULT == F_FPU
	announce("fpu");
	asm volatile("ldx [%0], %%fsr\n\tldd [%1], %%f0\n\tldd [%2], %%f2\n"
	             ".global fault_insn\nfault_insn: fdivd %%f0, %%f2, %%f4\n\tstd %%f4, [%3]"
	             :
	             : "r"(&fsr_trap_dz), "r"(&one), "r"(&zero), "r"(&sink)
	             : "memory");
#elif FAULT == F_SYSCALL
	printf("fault syscall: calling 45\n");
	asm volatile(".global fault_insn\nfault_insn: ta 45" : : : "memory");
#elif FAULT == F_PRIVACTION
	announce("privaction");
	// ASI 0x04 (nucleus) is restricted: user mode may not name it.
	asm volatile(".global fault_insn\nfault_insn: ldxa [%1] 0x04, %0"
	             : "=r"(sink)
	             : "r"(&text_word));
#elif FAULT == F_NOEXEC
	// Code in a data area: fetching it is refused.
	announce("noexec");
	asm volatile(
	    ".pushsection .data\n.align 4\n.global fault_insn\nfault_insn: retl\nnop\n.popsection");
	reinterpret_cast<void (*)()>(fault_insn)();
#endif
	printf("fault: survived\n");
	return 0;
}
