// Basic kernel types: fixed-width integers, addresses, frame numbers, system-call words.
#pragma once

#include <stddef.h>
#include <stdint.h>

using uintptr_t = ::uintptr_t;
using sysarg_t = uint64_t;  // one system-call argument or result word
using native_t = int64_t;
using pfn_t = uint64_t;  // physical frame number
using ipl_t = uint64_t;  // saved interrupt level (a PSTATE image on this platform)
