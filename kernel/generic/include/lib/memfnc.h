// Memory copy, move, fill and compare.
#pragma once

#include <typedefs.h>

// The compiler emits calls to these by their C names, so they keep C linkage.
extern "C" {
void *memcpy(void *dst, const void *src, size_t cnt);
void *memmove(void *dst, const void *src, size_t cnt);
void *memset(void *dst, int x, size_t cnt);
int memcmp(const void *s1, const void *s2, size_t cnt);
}

// Generic bodies; the entry points above and below forward to them.
void *_memcpy(void *dst, const void *src, size_t cnt);
void _memsetb(void *dst, size_t cnt, uint8_t x);
void _memsetw(void *dst, size_t cnt, uint16_t x);

// The count comes before the value.
void memsetb(void *dst, size_t cnt, uint8_t x);
void memsetw(void *dst, size_t cnt, uint16_t x);
