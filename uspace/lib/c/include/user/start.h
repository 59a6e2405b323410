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

// Ends the whole task.
[[noreturn]] void exit(int status);
