// What the kernel handed the program's first thread: its registers at the first instruction.
#pragma once

#include <stdint.h>

struct entry_regs_t {
	uint64_t o0;  // the user argument
	uint64_t o1;  // zero
	uint64_t sp;  // the stack pointer (biased)
	uint64_t pc;  // where the thread started
};

extern "C" entry_regs_t __entry_regs;

// The program's first instruction.
extern "C" void _start();

// Every program provides this; its result is the exit status (ignored by the kernel).
int main();

// The arguments of a program the loader started (argc 0 and a null argv otherwise).
int program_argc();
char *const *program_argv();

// Ends the whole task; a program the loader started tells the naming service its status first.
[[noreturn]] void exit(int status);
