// What a debugged test target tells its debugger, the first init task, through phone 0.
#pragma once

#include <stdint.h>
#include <abi/ipc.h>

// arg1: the address of the target's marker, MARKER_WORDS words of marker_word(i).
constexpr uint64_t DTARGET_HELLO = IPC_FIRST_USER_METHOD + 1;
constexpr unsigned MARKER_WORDS = 512;

constexpr uint64_t marker_word(unsigned i)
{
	return 0x5eed000000000000ull + i * 0x10001ull;
}

// The target's loop sleeps this long in each system call.
constexpr uint64_t DTARGET_SLEEP_US = 5000;
