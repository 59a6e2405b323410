// Halting and rebooting the system.
#pragma once

#include <typedefs.h>

// 0 while the system runs; 1 from the first halt on.
extern uint64_t haltstate;

[[noreturn]] void halt();
[[noreturn]] void reboot();
