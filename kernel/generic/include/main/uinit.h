// The first kernel code of every user thread: drops into user mode.
#pragma once

// arg: a heap-allocated uspace_arg_t, freed here.
[[noreturn]] void uinit(void *arg);
