// Copies between kernel buffers and the current address space's user memory. A bad user address
// makes the copy fail with EPERM instead of faulting the kernel.
#pragma once

#include <typedefs.h>

struct istate_t;

[[nodiscard]] int copy_from_uspace(void *dst, const void *uspace_src, size_t size);
[[nodiscard]] int copy_to_uspace(void *uspace_dst, const void *src, size_t size);

// Message words: 48 or 64 bytes between 8-byte aligned addresses go through a straight-line copy,
// any other size or alignment through the general one. Results as above.
[[nodiscard]] int copy_words_from_uspace(void *dst, const void *uspace_src, size_t size);
[[nodiscard]] int copy_words_to_uspace(void *uspace_dst, const void *src, size_t size);

// For fault handlers: when the current thread is inside a user copy, the copy is redirected to
// its failure exit (the flag cleared) and true returned.
[[nodiscard]] bool copy_failover(istate_t *istate);

// Platform primitives: non-zero (the destination) on success, zero through the failover exit.
extern "C" void *memcpy_from_uspace(void *dst, const void *uspace_src, size_t size);
extern "C" void *memcpy_to_uspace(void *uspace_dst, const void *src, size_t size);
extern "C" int memcpy_to_uspace_48(void *uspace_dst, const void *src);
extern "C" int memcpy_to_uspace_64(void *uspace_dst, const void *src);
extern "C" int memcpy_from_uspace_48(void *dst, const void *uspace_src);
extern "C" char memcpy_from_uspace_failover_address[];
extern "C" char memcpy_to_uspace_failover_address[];
