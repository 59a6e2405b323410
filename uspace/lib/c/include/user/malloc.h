// The heap: one area that grows with sys_as_area_resize.
#pragma once

#include <stddef.h>

// Blocks are 16-byte aligned; null when the area cannot grow.
void *malloc(size_t size);
void *calloc(size_t count, size_t size);
void *realloc(void *ptr, size_t size);
void free(void *ptr);

// Where the heap area starts, and its size now (0 before the first allocation).
constexpr unsigned long HEAP_BASE = 0x40000000ul;
size_t heap_area_size();
