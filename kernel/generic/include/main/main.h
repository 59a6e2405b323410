// The boot sequence.
#pragma once

#include <arch/context.h>

extern context_t ctx;

extern "C" [[noreturn]] void main_bsp();
[[noreturn]] void main_bsp_separated_stack();
